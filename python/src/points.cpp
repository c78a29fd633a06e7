#include "points.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "driver/config.h"
#include "driver/error.h"
#include "driver/text_reader.h"

namespace maxrnn::python {

namespace {

// maxrnn-plan's bound: beyond it maxrnn could not read the same points.
constexpr double kPlanCoordinateLimit = 1e18;

[[noreturn]] void refuse(const std::string& message) {
  throw InputError(message, false);
}

std::string shapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(a.shape(d));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

void checkShape(const py::array& a, const std::string& name) {
  if (a.ndim() != 2 || a.shape(1) != 2) {
    refuse(name + " has shape " + shapeText(a) + "; expected (n, 2): two coordinates per point");
  }
}

// The shortest text that reads back as the value: what a data file written from it
// holds ("nan", "inf" and "-inf" included).
template <class T>
std::string decimalText(T value) {
  char text[128];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

// The value the program reads from the value's text, or why it refuses it. A float
// is its own text's value, and so is a double that a float holds exactly; any other
// value is rounded once, from its text, as the program rounds what a file says.
template <class T>
floatParse programFloat(T value, float& out) {
  if constexpr (std::is_same_v<T, float>) {
    if (!std::isfinite(value)) return floatParse::notFinite;
    out = value;
    return floatParse::ok;
  } else {
    if constexpr (std::is_same_v<T, double>) {
      const auto narrowed = static_cast<float>(value);
      if (std::isfinite(value) && static_cast<double>(narrowed) == value) {
        out = narrowed;
        return floatParse::ok;
      }
    }
    return parseFloat(decimalText(value), out);
  }
}

// Calls visit with the array's unchecked (n, 2) view of its own element type.
template <class Visit>
void visitCoordinates(const py::array& a, const std::string& name, Visit&& visit) {
  checkShape(a, name);
  const py::dtype type = a.dtype();
  if (type.is(py::dtype::of<float>())) return visit(a.unchecked<float, 2>());
  if (type.is(py::dtype::of<double>())) return visit(a.unchecked<double, 2>());
  if (type.is(py::dtype::of<long double>())) return visit(a.unchecked<long double, 2>());
  if (type.is(py::dtype::of<int64_t>())) return visit(a.unchecked<int64_t, 2>());
  if (type.is(py::dtype::of<uint64_t>())) return visit(a.unchecked<uint64_t, 2>());
  throw py::type_error(name + " must hold numbers, not " +
                       py::str(py::handle(type)).cast<std::string>());
}

}  // namespace

pointList runPoints(const py::array& coordinates, const py::object& labels,
                    const std::string& name) {
  pointList list;
  visitCoordinates(coordinates, name, [&](const auto& view) {
    const auto n = static_cast<size_t>(view.shape(0));
    list.items.resize(n);
    for (size_t i = 0; i < n; ++i) {
      point& p = list.items[i];
      for (size_t d = 0; d < 2; ++d) {
        const auto value = view(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(d));
        float coordinate = 0;
        const floatParse result = programFloat(value, coordinate);
        const std::string what = name + ": coordinate " + std::to_string(d + 1) + " of point " +
                                 std::to_string(i + 1) + " (of " + std::to_string(n) + ") is ";
        if (result != floatParse::ok) {
          refuse(what + quoteValue(decimalText(value)) + "; expected " + floatExpectation(result));
        }
        if (std::fabs(coordinate) > kCoordinateBound) {
          refuse(what + quoteValue(decimalText(value)) +
                 "; coordinates must lie within +-1e18, where their squares stay within single "
                 "precision");
        }
        p.coords[d] = coordinate;
      }
    }
  });
  if (!labels.is_none()) {
    const auto given = labels.cast<py::array_t<int32_t, py::array::forcecast>>();
    const auto view = given.unchecked<1>();
    for (size_t i = 0; i < list.items.size(); ++i) {
      list.items[i].label = view(static_cast<py::ssize_t>(i));
    }
  }
  return list;
}

std::vector<planPoint> planPoints(const py::array& coordinates, const std::string& name) {
  std::vector<planPoint> points;
  visitCoordinates(coordinates, name, [&](const auto& view) {
    const auto n = static_cast<size_t>(view.shape(0));
    points.resize(n);
    for (size_t i = 0; i < n; ++i) {
      double xy[2] = {};
      for (size_t d = 0; d < 2; ++d) {
        const auto value = view(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(d));
        using T = std::decay_t<decltype(value)>;
        double coordinate = 0;
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          coordinate = static_cast<double>(value);
        } else {
          // maxrnn-plan reads the text at double precision: one rounding, from it.
          const std::string text = decimalText(value);
          const auto parsed = std::from_chars(text.data(), text.data() + text.size(), coordinate);
          // Beyond double's range from_chars leaves the value; the cast gives the
          // infinity (or zero) that the reading would.
          if (parsed.ec != std::errc()) coordinate = static_cast<double>(value);
        }
        const std::string what = name + ": coordinate " + std::to_string(d + 1) + " of point " +
                                 std::to_string(i + 1) + " is " + quoteValue(decimalText(value));
        if (!std::isfinite(coordinate)) refuse(what + "; expected a finite number");
        if (std::fabs(coordinate) > kPlanCoordinateLimit) {
          refuse(what + "; coordinates must lie within +-1e18");
        }
        xy[d] = coordinate;
      }
      points[i] = {xy[0], xy[1]};
    }
  });
  return points;
}

py::array_t<float> coordinateArray(const pointList& list) {
  const auto n = static_cast<py::ssize_t>(list.items.size());
  py::array_t<float> out({n, py::ssize_t{2}});
  auto view = out.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < n; ++i) {
    view(i, 0) = list.items[static_cast<size_t>(i)].coords[0];
    view(i, 1) = list.items[static_cast<size_t>(i)].coords[1];
  }
  return out;
}

}  // namespace maxrnn::python
