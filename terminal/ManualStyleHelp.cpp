/*
 * Lays out the --help text of a CLI11 app. make_help() joins the usage line, the description, an
 * entry from make_option() for each option that is not positional, and the footer. make_option()
 * pads the names to the text column and hands the description to wrapped(), which writes no indent
 * before its first line, so padding and indent must both be TextColumn.
 */
#include "ManualStyleHelp.h"

#include <sstream>

namespace {

constexpr std::size_t Width = 79;
// Where an option's text starts, as in the usual two columns of --help.
constexpr std::size_t TextColumn = 26;

// "-q, --quiet"; a long option alone stands where the long ones of the others do.
std::string namesOf(const CLI::Option* option) {
    std::string names;
    for (const auto& name : option->get_snames()) {
        names += "-" + name + ", ";
    }
    if (names.empty()) {
        names = "    ";
    }
    for (const auto& name : option->get_lnames()) {
        names += "--" + name + (name == option->get_lnames().back() ? "" : ", ");
    }
    // CLI11 gives a plain flag a type size of 0, so only options that take a value show a type
    // name.
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) {
        names += " " + option->get_type_name();
    }
    return names;
}

std::string usageOf(const CLI::App* app, const std::string& name) {
    std::string usage = "Usage: " + name + " [OPTIONS]";
    for (const CLI::Option* positional :
         app->get_options([](const CLI::Option* option) { return option->get_positional(); })) {
        usage += " " + positional->get_type_name() + "...";
    }
    return usage + "\n";
}

} // namespace

std::string wrapped(const std::string& text, std::size_t width, std::size_t indent) {
    std::istringstream words(text);
    std::string lines;
    std::size_t column = indent;
    for (std::string word; words >> word;) {
        // With width 79 and column 70 a word of 8 still fits (70 + 1 + 8 = 79), and one of 9
        // starts a new line. A word too long for any line is put down whole.
        if (column > indent && column + 1 + word.size() > width) {
            lines += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            lines += " ";
            ++column;
        }
        lines += word;
        column += word.size();
    }
    return lines;
}

std::string ManualStyleHelp::make_option(const CLI::Option* option, bool /*positional*/) const {
    std::string line = "  " + namesOf(option);
    // Two spaces at least part names and text: "  -q, --quiet" has 13 characters and gets 13 more,
    // while anything over 24 sends the text to the next line.
    if (line.size() + 2 > TextColumn) {
        line += "\n" + std::string(TextColumn, ' ');
    } else {
        line.append(TextColumn - line.size(), ' ');
    }
    return line + wrapped(option->get_description(), Width, TextColumn) + "\n";
}

std::string ManualStyleHelp::make_help(const CLI::App* app, std::string name,
                                       CLI::AppFormatMode /*mode*/) const {
    std::string help = usageOf(app, name);
    std::istringstream paragraphs(app->get_description());
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        help += paragraph.empty() ? "\n" : wrapped(paragraph, Width, 0) + "\n";
    }
    help += "\nOptions:\n";
    for (const CLI::Option* option :
         app->get_options([](const CLI::Option* option) { return option->nonpositional(); })) {
        help += make_option(option, false);
    }
    return help + "\n" + app->get_footer() + "\n";
}
