/*
 * Checks the number parsers, the whitespace cursor and the quoting of values for messages. The
 * parsers write their result through a reference and report success separately, so the tests start
 * that variable at a known number and check both. Float results are held against literals and
 * against strtof, down to the sign of zero. The cursor walks a character range given by two
 * pointers, so the text must outlive it.
 */
#include "input/textReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace maxrnn {
namespace {

TEST(ParseInt32Test, AcceptsWholeDecimalNumbersWithin32Bits) {
  struct intCase {
    const char* text;
    int32_t value;
  };
  const intCase accepted[] = {{"0", 0},
                              {"42", 42},
                              {"-7", -7},
                              {"+7", 7},
                              {"-0", 0},
                              {"007", 7},
                              {"2147483647", INT32_MAX},
                              {"-2147483648", INT32_MIN}};
  for (const intCase& c : accepted) {
    // No accepted case equals 99, so a parser that returned true without storing its result would
    // fail here.
    int32_t value = 99;
    EXPECT_TRUE(parseInt32(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // The whole text must be the number: " 5" fails although strtol would skip the blank. 2147483648
  // and -2147483649 each lie one step outside the int32_t range.
  const char* rejected[] = {"",    "+",   "-",  "abc",        "5abc",        "5.0", "1e3",
                            "+-5", "--5", " 5", "2147483648", "-2147483649", "0x10"};
  for (const char* text : rejected) {
    int32_t value = 0;
    EXPECT_FALSE(parseInt32(text, value)) << text;
  }
}

TEST(ParseFloatTest, AcceptsTheDecimalFormsOfTheCLibrary) {
  struct floatCase {
    const char* text;
    float value;
  };
  // Underflow is accepted, not reported as outOfRange: 1e-40 becomes a subnormal, and 7e-46, just
  // under half the smallest subnormal (about 1.4e-45), rounds to zero.
  const floatCase accepted[] = {
      {"1", 1.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"+2.25", 2.25f},
      {"-0.75", -0.75f},
      {"1e3", 1000.0f},
      {"1E-3", 0.001f},
      {"-.5e+2", -50.0f},
      {"+.5", 0.5f},
      {"0.1", 0.1f},
      {"3.4028235e38", 3.4028235e38f},
      {"1e-40", 1e-40f},
      {"7e-46", 0.0f},
      {"-1e-50", -0.0f},
  };
  for (const floatCase& c : accepted) {
    float value = 99;
    EXPECT_EQ(parseFloat(c.text, value), floatParse::ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // Negative and positive zero compare equal, so only the sign bit shows that "-1e-50" kept its
    // minus.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
  }
}

TEST(ParseFloatTest, RejectsWhatIsNotAFiniteDecimalNumber) {
  struct rejectCase {
    const char* text;
    floatParse result;
  };
  // Range is judged after rounding: 3.4028235e38 still rounds to the largest float, while
  // 3.4028236e38 lies past the halfway point above it and overflows.
  const rejectCase cases[] = {
      {"", floatParse::notNumber},
      {".", floatParse::notNumber},
      {"+", floatParse::notNumber},
      {"e5", floatParse::notNumber},
      {"1.5abc", floatParse::notNumber},
      {"1,5", floatParse::notNumber},
      {"++1", floatParse::notNumber},
      {"+-1", floatParse::notNumber},
      {"0x1p3", floatParse::notNumber},
      {"nan", floatParse::notFinite},
      {"NaN", floatParse::notFinite},
      {"-nan", floatParse::notFinite},
      {"inf", floatParse::notFinite},
      {"+inf", floatParse::notFinite},
      {"-Infinity", floatParse::notFinite},
      {"1e39", floatParse::outOfRange},
      {"-3.4028236e38", floatParse::outOfRange},
  };
  for (const rejectCase& c : cases) {
    float value = 99;
    EXPECT_EQ(parseFloat(c.text, value), c.result) << c.text;
    // A refused text must leave the caller's variable untouched.
    EXPECT_EQ(value, 99.0f) << c.text;
  }
}

// Rounding a decimal straight to float can differ from rounding it to double first;
// these texts lie just beside a float halfway point, so only single rounding is right.
TEST(ParseFloatTest, RoundsOnceNotThroughDouble) {
  // The second text is exactly 1 + 2^-24, a tie that goes to the even neighbour, 1. The first is a
  // hair above it and must round up to 1 + 2^-23; 16777217.0000000001 must likewise give 16777218.
  const char* texts[] = {"1.00000005960464477539062500001", "1.000000059604644775390625",
                         "0.500000029802322387695312500001", "16777217.0000000001"};
  for (const char* text : texts) {
    float value = 0;
    ASSERT_EQ(parseFloat(text, value), floatParse::ok);
    EXPECT_EQ(value, std::strtof(text, nullptr)) << text;
  }
  float value = 0;
  // Shows that the case has teeth: the double drops the final digits, lands on the tie and narrows
  // to 1.
  ASSERT_EQ(parseFloat("1.00000005960464477539062500001", value), floatParse::ok);
  EXPECT_NE(value, static_cast<float>(std::strtod("1.00000005960464477539062500001", nullptr)));
}

TEST(ParseFloatTest, AgreesWithStrtofOnRandomDecimals) {
  std::mt19937_64 random(2024);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (random() % 3 == 0) text += random() % 2 ? "-" : "+";
    text += digits(static_cast<int>(random() % 12));
    if (random() % 2) text.append(".").append(digits(static_cast<int>(random() % 25)));
    // Both digit runs can be empty, leaving "", "-" or "+."; the 7 makes these valid, as in "+.7".
    if (text.find_first_of("0123456789") == std::string::npos) text += "7";
    if (random() % 3 == 0) {
      // Exponents run from -50 to 39, enough to reach both underflow and overflow.
      text.append("e").append(std::to_string(static_cast<int>(random() % 90) - 50));
    }
    float value = 0;
    const floatParse result = parseFloat(text, value);
    const float expected = std::strtof(text.c_str(), nullptr);
    // The generated texts never spell infinity, so an infinite result from strtof means overflow.
    if (std::isinf(expected)) {
      EXPECT_EQ(result, floatParse::outOfRange) << text;
      continue;
    }
    ASSERT_EQ(result, floatParse::ok) << text;
    // Comparing bytes also tells -0 from 0.
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
  }
}

TEST(TextCursorTest, SplitsOnAnyWhitespaceAndCountsLines) {
  const std::string text = " 12\t\tabc\r\n\n  -3.5\f\vx\n";
  textCursor cursor{text.data(), text.data() + text.size()};
  struct expectedValue {
    const char* value;
    int64_t line;
  };
  const expectedValue values[] = {{"12", 1}, {"abc", 1}, {"-3.5", 3}, {"x", 3}};
  std::string_view value;
  for (const expectedValue& e : values) {
    ASSERT_TRUE(textCursor_next(cursor, value));
    EXPECT_EQ(value, e.value);
    EXPECT_EQ(cursor.lastLine, e.line);
  }
  EXPECT_FALSE(textCursor_next(cursor, value));
  // The final newline does not move lastLine, which stays at the line of the last value found.
  EXPECT_EQ(cursor.lastLine, 3);
}

TEST(QuoteValueTest, CutsLongValuesShort) {
  EXPECT_EQ(quoteValue("abc"), "\"abc\"");
  const std::string longValue(100, 'x');
  // The first 40 characters are kept, and the full length is given after the closing quote.
  EXPECT_EQ(quoteValue(longValue),
            std::string(1, '"').append(40, 'x').append("...\" (100 characters)"));
}

}  // namespace
}  // namespace maxrnn
