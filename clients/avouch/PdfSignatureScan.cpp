#include "PdfSignatureScan.h"

#include "platform/textconv/hex_digit.h"

#include <algorithm>

namespace qel::avouch {

namespace {

constexpr size_t kMaxFields = 2048;
constexpr size_t kMaxSigningTime = 63;
constexpr size_t kMaxDigits = 18; // keeps every sum of two numbers within int64_t

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void SkipBlanks(std::string_view text, size_t &pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

// The decimal number at pos after blanks, moving past it; none without
// digits or with too many.
std::optional<int64_t> ReadNumber(std::string_view text, size_t &pos)
{
    SkipBlanks(text, pos);
    int64_t value = 0;
    size_t digits = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits) {
        if (digits == kMaxDigits)
            return std::nullopt;
        value = value * 10 + (text[pos] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// Between "n 0 obj" and the first "endobj" after it, for the last such
// header whose number is not the tail of a longer one ("11 0 obj" for 1).
std::optional<std::string_view> ObjectBody(std::string_view pdf, int64_t number)
{
    if (number < 0)
        return std::nullopt;
    const std::string header = std::to_string(number) + " 0 obj";
    size_t from = std::string_view::npos;
    for (;;) {
        const size_t at = pdf.rfind(header, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        if (at == 0 || !IsDigit(pdf[at - 1])) {
            const size_t start = at + header.size();
            const size_t end = pdf.find("endobj", start);
            if (end == std::string_view::npos)
                return std::nullopt;
            return pdf.substr(start, end - start);
        }
        from = at - 1;
    }
}

// The text in parentheses of the first /M followed by "(".
std::string SigningTime(std::string_view object)
{
    for (size_t at = object.find("/M"); at != std::string_view::npos; at = object.find("/M", at + 2)) {
        size_t pos = at + 2;
        SkipBlanks(object, pos);
        if (pos < object.size() && object[pos] == '(') {
            const size_t close = object.find(')', pos + 1);
            if (close == std::string_view::npos)
                return {};
            return std::string(object.substr(pos + 1, std::min(close - pos - 1, kMaxSigningTime)));
        }
    }
    return {};
}

bool ReadByteRange(std::string_view object, int64_t (&ranges)[4])
{
    const size_t at = object.find("/ByteRange");
    if (at == std::string_view::npos)
        return false;
    size_t pos = at + 10;
    SkipBlanks(object, pos);
    if (pos >= object.size() || object[pos] != '[')
        return false;
    ++pos;
    for (int64_t &value : ranges) {
        const std::optional<int64_t> number = ReadNumber(object, pos);
        if (!number)
            return false;
        value = *number;
    }
    return true;
}

// Any other character counts as 0.
int HexValue(char c)
{
    return std::max(hex_digit_value(static_cast<unsigned char>(c)), 0);
}

// The length of the DER element the bytes start with, when it is a SEQUENCE
// that fits; else the whole length. The zero padding after it goes, and a
// signature whose last byte is 0 keeps it.
size_t DerLength(const std::string &bytes)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 || byte(0) != 0x30)
        return bytes.size();
    size_t header = 2, length = byte(1);
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        if (count == 0 || count > 4 || bytes.size() < 2 + count)
            return bytes.size();
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = length << 8 | byte(2 + i);
        header += count;
    }
    return header + length <= bytes.size() ? header + length : bytes.size();
}

} // namespace

std::optional<std::vector<int64_t>> FieldNumbers(std::string_view pdf)
{
    const size_t at = pdf.rfind("/Fields");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::vector<int64_t> numbers;
    const size_t open = pdf.find('[', at);
    const size_t close = open == std::string_view::npos ? open : pdf.find(']', open);
    if (close == std::string_view::npos)
        return numbers;
    const std::string_view inside = pdf.substr(open + 1, close - open - 1);
    for (size_t start = 0, r; numbers.size() < kMaxFields && (r = inside.find('R', start)) != std::string_view::npos;
         start = r + 1) {
        size_t pos = start;
        numbers.push_back(ReadNumber(inside.substr(0, r), pos).value_or(-1));
    }
    return numbers;
}

std::optional<StoredSignature> ReadSignatureField(std::string_view pdf, int64_t field)
{
    const std::optional<std::string_view> fieldObject = ObjectBody(pdf, field);
    if (!fieldObject)
        return std::nullopt;
    const size_t v = fieldObject->find("/V ");
    const size_t r = v == std::string_view::npos ? v : fieldObject->find('R', v);
    if (r == std::string_view::npos)
        return std::nullopt;
    size_t pos = v + 3;
    const std::optional<int64_t> number = ReadNumber(fieldObject->substr(0, r), pos);
    const std::optional<std::string_view> object = number ? ObjectBody(pdf, *number) : std::nullopt;
    if (!object)
        return std::nullopt;

    StoredSignature signature;
    if (!ReadByteRange(*object, signature.ranges))
        return std::nullopt;
    const auto [a, b, c, d] = signature.ranges;
    const int64_t size = static_cast<int64_t>(pdf.size());
    if (b == 0 || c == 0 || a + b > size || c + d > size || b >= c || a + b > c)
        return std::nullopt;

    // The hexadecimal string lies between the first "<" at or after b and
    // the last ">" before c.
    const size_t open = pdf.find('<', static_cast<size_t>(b));
    if (open == std::string_view::npos || open >= static_cast<size_t>(c))
        return std::nullopt;
    const size_t close = pdf.rfind('>', static_cast<size_t>(c) - 1);
    if (close == std::string_view::npos || close <= open)
        return std::nullopt;
    signature.value.resize((close - open - 1) / 2);
    for (size_t i = 0; i < signature.value.size(); ++i) {
        const char *pair = pdf.data() + open + 1 + 2 * i;
        signature.value[i] = static_cast<char>(HexValue(pair[0]) << 4 | HexValue(pair[1]));
    }
    signature.value.resize(DerLength(signature.value));
    signature.signingTime = SigningTime(*object);
    return signature;
}

} // namespace qel::avouch
