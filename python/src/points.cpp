#include "points.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "input/config.h"
#include "input/error.h"
#include "input/textReader.h"

namespace maxrnn::python {

namespace {

// maxrnn-plan's bound: beyond it maxrnn could not read the same points.
constexpr double kPlanCoordinateLimit = 1e18;

[[noreturn]] void refuse(const std::string& message) {
  throw inputError(message);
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

// The dtype an array's values are read in without rounding: floats keep their width
// (float16 widens to float32, exactly), integers become int64 or uint64; all native
// byte order. Empty when the array holds no real numbers.
py::object readingType(const py::dtype& type) {
  const py::module_ numpy = py::module_::import("numpy");
  const char kind = type.kind();
  const auto size = type.itemsize();
  if (kind == 'f') {
    if (size <= 4) return numpy.attr("float32");
    if (size == 8) return numpy.attr("float64");
    if (size == static_cast<py::ssize_t>(sizeof(long double))) return numpy.attr("longdouble");
    return py::none();
  }
  if (kind == 'i') return numpy.attr("int64");
  if (kind == 'u') return numpy.attr("uint64");
  return py::none();
}

// Calls visit with the array's unchecked (n, 2) view in its reading type. The dtype
// is told by its kind, size and byte order, not by identity: ">f8", np.longlong
// and a float64 with metadata are numbers like any other. An array of another
// width or byte order is converted once; any layout is read through its strides.
template <class Visit>
void visitCoordinates(const py::array& given, const std::string& name, Visit&& visit) {
  checkShape(given, name);
  const py::object reading = readingType(given.dtype());
  if (reading.is_none() || given.dtype().kind() == 'b') {
    throw py::type_error(name + " must hold numbers, not " +
                         py::str(py::handle(given.dtype())).cast<std::string>());
  }
  const py::dtype target = py::dtype::from_args(reading);
  const bool native = given.dtype().attr("isnative").cast<bool>();
  const py::array a = native && given.dtype().kind() == target.kind() &&
                              given.dtype().itemsize() == target.itemsize()
                          ? given
                          : py::array(given.attr("astype")(target));
  const char kind = target.kind();
  const auto size = target.itemsize();
  if (kind == 'f' && size == 4) return visit(a.unchecked<float, 2>());
  if (kind == 'f' && size == 8) return visit(a.unchecked<double, 2>());
  if (kind == 'f') return visit(a.unchecked<long double, 2>());
  if (kind == 'i') return visit(a.unchecked<int64_t, 2>());
  return visit(a.unchecked<uint64_t, 2>());
}

}  // namespace

size_t pointCount(const py::array& coordinates, const std::string& name) {
  checkShape(coordinates, name);
  return static_cast<size_t>(coordinates.shape(0));
}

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
