// Feeds arbitrary texts to StrToInt and to the reference model; any disagreement, any other
// exception or a wrong error message stops the fuzzer.
#include "PlatformErrors.h"
#include "StrToInt.h"
#include "StrToIntReference.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The first byte picks how the rest becomes text: Latin-1 (one character per byte, so the fuzzer
// easily finds spaces, signs, digits and prefixes) or raw UTF-16 code units (any character,
// unpaired surrogates included).
QString textFrom(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    const auto* rest = reinterpret_cast<const char*>(data + 1);
    if (data[0] % 2 == 0) {
        return QString::fromLatin1(rest, static_cast<qsizetype>(size - 1));
    }
    std::u16string units((size - 1) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    }
    return QString::fromStdU16String(units);
}

std::optional<std::int32_t> converted(const QString& text) {
    try {
        return StrToInt(text);
    } catch (const EConvertError& error) {
        const std::string expected = "'" + text.toStdString() + "' is not a valid integer value";
        // A C string: a text with a NUL character is quoted up to it.
        if (std::strcmp(error.what(), expected.c_str()) != 0) {
            std::fprintf(stderr, "wrong message: %s\n", error.what());
            std::abort();
        }
        return std::nullopt;
    }
}

void report(const char* who, const std::optional<std::int32_t>& value) {
    if (value) {
        std::fprintf(stderr, "%s: %d\n", who, *value);
    } else {
        std::fprintf(stderr, "%s: not a valid integer\n", who);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = textFrom(data, size);
    const auto actual = converted(text);
    const auto expected = referenceStrToInt(text.toStdU16String());
    if (actual != expected) {
        std::fprintf(stderr, "text: '%s'\n", text.toUtf8().constData());
        report("StrToInt", actual);
        report("reference", expected);
        std::abort();
    }
    return 0;
}
