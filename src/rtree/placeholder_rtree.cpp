// placeholder until the module lands: insertion and searches still to come.
#include "rtree/rtree.h"

namespace maxrnn {

void insert_node(rtree&, const float*, int32_t, rtreeInfo&) {}
void insert_node_MBR(rtree&, const float*, const float*, int32_t, rtreeInfo&) {}
void range_search(mySet&, const rtree&, int32_t, const float*, double, const rtreeInfo&) {}
void k_NN_search(const rtree&, const float*, int32_t, nnChain&, const rtreeInfo&) {}

}  // namespace maxrnn
