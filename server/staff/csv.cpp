/*
 * Reads CSV text into records and writes single cells back out. The parser makes one pass with a
 * shared position and line counter, which its two line-end helpers use too; a syntax error returns
 * at once, with the records finished so far and without the one in progress. The writer quotes by
 * the same rules the parser undoes, but the mark it puts before a formula stays in the text when
 * read back.
 */
#include "server/staff/csv.h"

namespace tavrosk::school {

CsvTable parse_csv(std::string_view text)
{
    CsvTable table;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::size_t line = 1;
    std::size_t i = 0;
    const auto at_line_end = [&](std::size_t k) { return k >= text.size() || text[k] == '\n' || text[k] == '\r'; };
    const auto skip_line_end = [&] {
        if (i < text.size() && text[i] == '\r') {
            ++i;
        }
        if (i < text.size() && text[i] == '\n') {
            ++i;
        }
        // "\r\n", "\n" and a lone "\r" each count as one line.
        ++line;
    };
    while (i < text.size()) {
        if (text[i] == '\n' || text[i] == '\r') {
            skip_line_end();
            continue;
        }
        CsvRecord record;
        record.line = line;
        // One turn per field. After a comma the loop runs again even at the end of the line or
        // text, so "a," gives two fields, the second empty.
        while (true) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                // Kept because `line` moves on inside the field, and an unclosed quote would
                // otherwise be reported at the end of the text.
                const std::size_t opened_on = line;
                ++i;
                while (true) {
                    if (i >= text.size()) {
                        table.error = CsvError { opened_on, "quoted field is never closed" };
                        return table;
                    }
                    const char c = text[i];
                    if (c == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // A "\r\n" is counted at its "\n" only, so the line number advances once; both
                    // characters stay in the field.
                    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                        ++line;
                    }
                    field += c;
                    ++i;
                }
                if (!at_line_end(i) && text[i] != ',') {
                    table.error = CsvError { line, "unexpected text after a closing quote" };
                    return table;
                }
            } else {
                while (!at_line_end(i) && text[i] != ',') {
                    if (text[i] == '"') {
                        table.error = CsvError { line, "quote inside an unquoted field" };
                        return table;
                    }
                    field += text[i];
                    ++i;
                }
            }
            record.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        table.records.push_back(std::move(record));
        if (i < text.size()) {
            skip_line_end();
        }
    }
    return table;
}

std::string csv_cell(std::string_view text)
{
    // OWASP's rules for CSV injection: a leading quote keeps a would-be formula text, even behind
    // blanks a spreadsheet trims, and a cell that holds either separator (Brazil's spreadsheets
    // split on ";"), a quote or a line break is quoted whole.
    const std::size_t first = text.find_first_not_of(' ');
    const bool formula
        = first != std::string_view::npos && std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
    // The cell =A1,"x" has a comma and quotes and comes out as "'=A1,""x""": the formula mark goes
    // inside the outer quotes, where it is part of the value. Any quote in the text sets this
    // flag, so the doubling below happens only within a quoted cell.
    const bool quoted = text.find_first_of(",;\"\r\n") != std::string_view::npos;
    std::string cell;
    cell.reserve(text.size() + 3);
    if (quoted) {
        cell += '"';
    }
    if (formula) {
        cell += '\'';
    }
    for (const char c : text) {
        cell += c;
        if (c == '"') {
            cell += '"';
        }
    }
    if (quoted) {
        cell += '"';
    }
    return cell;
}

} // namespace tavrosk::school
