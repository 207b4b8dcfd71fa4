#pragma once

#include <CLI/CLI.hpp>

#include <string>

// --help as the system's other programs write it, and as help2man reads it into a manual page:
// the usage line, the description's paragraphs, "Options:" with "-q, --quiet" and its text
// beside it, wrapped to 79 columns, then the footer as it stands. Positionals are named in the
// usage line and described in the description, not listed as options, and options that exclude
// each other say so in their own text.
class ManualStyleHelp : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool positional) const override;
};

// `text` in lines of at most `width` columns, broken at spaces: the first goes on from column
// `indent`, where the caller has put it, and each later one starts there, after as many spaces.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent);
