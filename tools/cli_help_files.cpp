/*
 * Writes a man page and a bash completion script by walking a CLI11 command tree, so both follow
 * the options as they are declared. The two writers take their commands and options from the same
 * filters, which drop entries with an empty group. The man page passes names and descriptions
 * through a roff escape, while the completion turns CLI11's comma-separated names into lists that
 * the shell can split.
 */
#include "cli_help_files.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace shiver {

namespace {

// Text safe in a roff line: backslashes and minus signs escaped, no control character at its start.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // A roff line that begins with a dot or an apostrophe is read as a request. The zero-width \&
    // in front makes ".5 seconds" print as text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The options a user types (a positional argument has no name beginning with '-').
std::vector<const CLI::Option*> visibleOptions(const CLI::App& app) {
    // An empty group is how CLI11 hides an option. Positional arguments stay in the list, so
    // callers tell them apart with get_positional.
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : app.get_options())
        if (!option->get_group().empty()) options.push_back(option);
    return options;
}

std::vector<const CLI::App*> subcommands(const CLI::App& app) {
    std::vector<const CLI::App*> list;
    // The filter argument matters: with an empty filter CLI11 returns the declared subcommands,
    // without one just those parsed from a command line.
    for (const CLI::App* command : const_cast<CLI::App&>(app).get_subcommands({}))
        if (!command->get_group().empty()) list.push_back(command);
    return list;
}

std::string optionEntries(const CLI::App& app) {
    std::string text;
    for (const CLI::Option* option : visibleOptions(app)) {
        // The second argument asks for all the names, joined by commas, as in "-o,--output".
        std::string name = option->get_name(false, true);
        // The type without its check ("S", not "S:NUMBER in [0 - 1e+07]").
        std::string type = option->get_type_name();
        // With no colon, find gives npos and substr keeps the whole type.
        type = type.substr(0, type.find(':'));
        // A positional argument is shown by its bare name. A flag has type size 0 because it takes
        // no value, so no type follows its name.
        if (option->get_positional()) name = option->get_name();
        else if (option->get_type_size() != 0 && !type.empty()) name += " " + type;
        text += fmt::format(".TP\n.B {}\n{}\n", roff(name), roff(option->get_description()));
    }
    return text;
}

std::string usage(const CLI::App& command) {
    std::string line = fmt::format(".B shiver {}\n[\\fIOPTIONS\\fR]", roff(command.get_name()));
    for (const CLI::Option* option : visibleOptions(command))
        if (option->get_positional()) line += fmt::format(" \\fI{}\\fR", roff(option->get_name()));
    return line + "\n";
}

}  // namespace

std::string manPage(const CLI::App& app, const std::string& version) {
    std::string page = fmt::format(".TH SHIVER 1 \"\" \"shiver {}\" \"User Commands\"\n", version);
    page += ".SH NAME\nshiver \\- " + roff("play mission games from scene data, headlessly or in a window") + "\n";
    page += ".SH SYNOPSIS\n";
    for (const CLI::App* command : subcommands(app)) page += usage(*command) + ".br\n";
    page += ".SH DESCRIPTION\n" + roff(app.get_description()) + "\n";
    page += ".SH OPTIONS\n" + optionEntries(app);
    page += ".SH COMMANDS\n";
    for (const CLI::App* command : subcommands(app)) {
        page += fmt::format(".SS {}\n{}\n.PP\n", roff(command->get_name()), roff(command->get_description()));
        page += optionEntries(*command);
        if (!command->get_footer().empty()) {
            page += ".PP\n.nf\n";
            std::string footer = command->get_footer();
            // The footer goes out line by line because roff guards just the start of the text it
            // is given, and .nf keeps the line breaks. For "a\nb", the first pass writes "a" and
            // moves to 2; the second finds no newline, so min stops at the size, 3, and from
            // becomes 4, which ends the loop.
            size_t from = 0;
            while (from < footer.size()) {
                size_t to = std::min(footer.find('\n', from), footer.size());
                page += roff(footer.substr(from, to - from)) + "\n";
                from = to + 1;
            }
            page += ".fi\n";
        }
    }
    page += ".SH EXIT STATUS\n0 done, 1 bad data (each problem as FILE:LINE:COLUMN: JSON\\-POINTER: message on standard "
            "error), 2 a usage error, 128 plus the signal's number when SIGINT or SIGTERM stopped a run.\n";
    page += ".SH SEE ALSO\nThe scripting guide, /usr/share/doc/shiver/SCRIPTING.md, and the scene-file schema, "
            "/usr/share/shiver/scene.schema.json.\n";
    return page;
}

std::string bashCompletion(const CLI::App& app) {
    std::string names, cases;
    for (const CLI::App* command : subcommands(app)) {
        names += (names.empty() ? "" : " ") + command->get_name();
        std::string options;
        for (const CLI::Option* option : visibleOptions(*command))
            if (!option->get_positional()) options += " " + option->get_name(false, true);
        std::replace(options.begin(), options.end(), ',', ' ');
        // Each name was added with a space before it, and substr(1) drops the first one. This
        // relies on the command having at least one option that is not positional.
        cases += fmt::format("        {}) options=\"{}\" ;;\n", command->get_name(), options.substr(1));
    }
    // "run play" becomes "run|play", the form a shell case pattern needs.
    std::string alternatives = names;
    std::replace(alternatives.begin(), alternatives.end(), ' ', '|');
    std::string global;
    // The leading space is kept here, since the script puts this list straight after the command
    // names.
    for (const CLI::Option* option : visibleOptions(app)) global += " " + option->get_name(false, true);
    std::replace(global.begin(), global.end(), ',', ' ');
    // Doubled braces come out of fmt as single ones. The script's loop looks at the words before
    // the cursor, so a command name still being typed is completed as a name. Once a command is
    // found, a word starting with '-' gets that command's options and other words get file names.
    return fmt::format(R"(# bash completion for shiver
_shiver() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} command="" options word
    for word in "${{COMP_WORDS[@]:1:COMP_CWORD-1}}"; do
        case $word in {0}) command=$word; break ;; esac
    done
    case $command in
{1}        *) options="{2}{3}" ;;
    esac
    if [[ -z $command || $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}}
complete -o filenames -F _shiver shiver
)",
                       alternatives, cases, names, global);
}

}  // namespace shiver
