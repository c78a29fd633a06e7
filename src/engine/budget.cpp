// The memory a run would take, by the value that sizes each part, against the
// budget; and the counts and M that the structures' 32-bit indices can hold.
#include "engine/budget.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/run.h"
#include "input/config.h"
#include "records/method.h"
#include "rtree/rtree.h"

namespace maxrnn {
namespace {

constexpr auto add = memoryBudget_add;
constexpr auto mul = memoryBudget_mul;

// The overflow treatment's arrays for the M + 1 entries of a full node: entries,
// order and keys of the reinsertion, entries and order of the split.
constexpr int64_t kScratchBytesPerEntry = 3 * sizeof(int32_t) + sizeof(double) + 2 * 4;

// The directory records that rtree_new reserves child slots for, from the entries
// to come: leaves hold at least m entries after their first split.
int64_t reservedDirectories(int64_t entries, int32_t m) {
  return entries / std::max<int32_t>(m, 1) + 2;
}

struct treeMemory {
  int64_t records = 0;    // treeNode records of data and directory nodes
  int64_t slots = 0;      // child slots, in bytes, with the overflow scratch
  int64_t slotCount = 0;  // child slots the reservation addresses
};

treeMemory treeEstimate(int64_t entries, const runParameters& params) {
  const int64_t directories = reservedDirectories(entries, params.m);
  treeMemory tree;
  tree.records = mul(add(entries, directories), sizeof(treeNode));
  tree.slotCount = mul(directories, params.M);
  tree.slots = mul(tree.slotCount, sizeof(int32_t));
  // Only a tree of more than M entries ever overflows a node.
  if (entries > params.M) {
    tree.slots = add(tree.slots, mul(int64_t{params.M} + 1, kScratchBytesPerEntry));
  }
  return tree;
}

// Whether the method's index over the objects stands for this L (its result slots
// then take nothing of their own).
bool indexed(const methodMemory& memory, int64_t L) {
  return L >= 1 && L <= memory.indexedSlots;
}

// The L slots a method holds at once.
int64_t resultBytes(const methodMemory& memory, int64_t L) {
  return indexed(memory, L) ? 0 : mul(L, memory.bytesPerResultSlot);
}

int64_t objectBytes(const methodMemory& memory, int64_t objects, int32_t L) {
  int64_t bytes = mul(objects, kRunBytesPerObject + memory.bytesPerObject);
  if (indexed(memory, L))
    bytes = add(bytes, mul(objects, mul(L, memory.bytesPerIndexedObjectSlot)));
  return bytes;
}

// The row of the run's method; a code the table lacks (refused before any budget is
// asked) takes what every run takes.
const methodMemory& memoryOf(int32_t code) {
  static constexpr methodMemory kNone{};
  const methodInfo* row = findMethod(code);
  return row != nullptr ? row->memory : kNone;
}

struct budgetFault {
  int valueIndex;
  int64_t value;
  std::string rule;
};

[[noreturn]] void refuse(const budgetFault& fault, const std::string& confPath) {
  if (!confPath.empty()) config_outOfContract(confPath, fault.valueIndex, fault.value, fault.rule);
  throw inputError(std::string(config_valueName(fault.valueIndex)) + " is " +
                   std::to_string(fault.value) + "; " + fault.rule);
}

}  // namespace

runMemory runMemory_estimate(const runParameters& params, int64_t objects, int64_t sites) {
  const methodMemory& method = memoryOf(params.method);
  const treeMemory R_P = treeEstimate(sites, params);
  const treeMemory R_C = treeEstimate(objects, params);
  runMemory memory;
  memory.objects = add(objectBytes(method, objects, params.L), R_C.records);
  memory.sites = add(mul(sites, kPointBytes), R_P.records);
  memory.slots = add(R_P.slots, R_C.slots);
  memory.results = resultBytes(method, params.L);
  memory.total = add(add(memory.objects, memory.sites), add(memory.slots, memory.results));
  return memory;
}

void checkRunMemory(const runParameters& params, int64_t objects, int64_t sites,
                    const std::string& confPath) {
  const memoryBudget budget = memoryBudget_current();
  const runMemory memory = runMemory_estimate(params, objects, sites);
  if (memory.total > budget.bytes) {
    // The value named is the one that sizes the largest part.
    struct part {
      int64_t bytes;
      int valueIndex;
      int64_t value;
      const char* what;
    };
    const part parts[] = {
        {memory.results, confPosition::L, params.L, "the L result slots"},
        {memory.slots, confPosition::M, params.M,
         "the M child slots that the trees reserve per directory node"},
        {memory.objects, confPosition::objects, objects,
         "the objects' points, circles, tree records and rows"},
        {memory.sites, confPosition::sites, sites, "the sites' points and tree records"},
    };
    const part* largest = &parts[0];
    for (const part& p : parts) {
      if (p.bytes > largest->bytes) largest = &p;
    }
    refuse({largest->valueIndex, largest->value,
            "the run would take about " + std::to_string(memory.total) + " bytes, " +
                std::to_string(largest->bytes) + " of them for " + largest->what + ", beyond " +
                memoryBudget_text(budget)},
           confPath);
  }
  // Child blocks are addressed by 32-bit indices into one array per tree.
  for (const int64_t entries : {sites, objects}) {
    const treeMemory tree = treeEstimate(entries, params);
    if (entries > params.M && tree.slotCount > INT32_MAX) {
      refuse({confPosition::M, params.M,
              "a tree of " + std::to_string(entries) + " entries may take " +
                  std::to_string(tree.slotCount) + " child slots, beyond the " +
                  std::to_string(INT32_MAX) + " that its 32-bit indices address"},
             confPath);
    }
  }
  // The method's own indices.
  const methodMemory& method = memoryOf(params.method);
  if (method.mostObjects > 0 && objects > method.mostObjects) {
    refuse({confPosition::objects, objects,
            std::string(method.mostObjectsReason) + ": at most " +
                std::to_string(method.mostObjects) + " objects"},
           confPath);
  }
}

}  // namespace maxrnn
