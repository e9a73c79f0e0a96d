// The small parsers every request and import goes through.
#include "server/staff/csv.h"
#include "server/transport/form.h"
#include "server/exchange/report.h"
#include "server/transport/text.h"
#include "server/exchange/token.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrosk::school {
namespace {

TEST(CleanText, AcceptsUtf8AndRefusesBrokenBytes)
{
    // The refused sequences each break one rule. ED A0 80 would decode to U+D800 and F4 90 80 80
    // to U+110000, one past the last code point. In "Jo\xE3o" the byte E3 opens a three-byte
    // sequence, but the o after it is no continuation byte.
    const struct {
        // A std::string, not a const char*, so that the NUL row keeps its three bytes; a C string
        // would end after the a and count as clean.
        std::string text;
        bool clean;
    } cases[] = {
        { "", true }, { "Ana Souza", true }, { "João Ação Água", true }, { "\xF0\x9F\x98\x80 emoji", true },
        { "\xFF", false }, // never valid
        { "Jo\xC3", false }, // cut short
        { "\xC0\xAF", false }, // overlong "/"
        { "\xE0\x80\xAF", false }, // overlong, three bytes
        { "\xED\xA0\x80", false }, // surrogate
        { "\xF4\x90\x80\x80", false }, // above U+10FFFF
        { std::string("a\0b", 3), false }, // NUL
        { "Jo\xE3o", false }, // Latin-1, not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_clean_text(c.text), c.clean) << c.text;
    }
}

TEST(CleanText, CountsCharactersNotBytes)
{
    // á and ã take two bytes each in UTF-8, so 25 characters make 27 bytes. The numbers depend on
    // this source being stored and compiled as UTF-8.
    const std::string not_found = "Usuário não encontrado!!!";
    EXPECT_EQ(character_count(not_found), 25u);
    EXPECT_EQ(not_found.size(), 27u);
    EXPECT_EQ(character_count("ab"), 2u);
    EXPECT_EQ(character_count("\xF0\x9F\x98\x80"), 1u);
}

TEST(CleanText, EmailKeyFoldsCaseOfAsciiAndPortugueseLetters)
{
    EXPECT_EQ(email_key("Ana.Souza@Alunos.Tavrosk.EXAMPLE"), "ana.souza@alunos.tavrosk.example");
    EXPECT_EQ(email_key("JOÃO.SILVA@x"), "joão.silva@x");
    EXPECT_EQ(email_key("ÇÉÍÓÚÂÊÔÀ"), "çéíóúâêôà");
    // × is U+00D7, inside the run of capitals from U+00C0 to U+00DE whose small letters lie 0x20
    // higher. A fold that shifted the whole run would turn it into ÷, U+00F7.
    EXPECT_EQ(email_key("a×b"), "a×b"); // the multiplication sign is no letter
}

TEST(CleanText, ParsesOnlyPlainDecimal32BitIntegers)
{
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int,
    // so the plain literal would have a wider type. Leading zeros stay decimal: 007 is 7, not
    // octal.
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        { "0", 0 },
        { "42", 42 },
        { "-17", -17 },
        { "007", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { "+5", std::nullopt },
        { " 5", std::nullopt },
        { "5 ", std::nullopt },
        { "1.5", std::nullopt },
        { "0x10", std::nullopt },
        { "abc", std::nullopt },
    };
    for (const auto& c : cases) {
        // Comparing optionals covers both kinds of row: a refused text must give nullopt, which
        // differs from a parsed 0.
        EXPECT_EQ(parse_int32(c.text), c.value) << c.text;
    }
}

TEST(Tokens, EqualOnlyWhenWhollyEqual)
{
    EXPECT_TRUE(tokens_equal("tvk-demo-r12", "tvk-demo-r12"));
    // The near misses are one character short, one character long, and different in the last
    // character alone, so a comparison that stops at the shorter length or before the end fails
    // here.
    EXPECT_FALSE(tokens_equal("tvk-demo-r1", "tvk-demo-r12"));
    EXPECT_FALSE(tokens_equal("tvk-demo-r123", "tvk-demo-r12"));
    EXPECT_FALSE(tokens_equal("tvk-demo-r13", "tvk-demo-r12"));
    EXPECT_FALSE(tokens_equal("", "")); // an unset token opens nothing
}

TEST(ReportFieldTable, NamesEveryNumberOnceInFormOrder)
{
    const auto fields = report_fields();
    // The positions checked below add up to this: Games takes 0 to 17 (18 fields), AR 18 to 22 (5)
    // and CP 23 to 66 (44). Within CP, the times A to U fill 25 to 45, 21 letters, and the points
    // end at U 21 places later. The assertion comes first because index 66 must exist before it is
    // read.
    ASSERT_EQ(fields.size(), 67u);
    EXPECT_EQ(fields[0].upload_name, "Games_Feitas");
    EXPECT_EQ(fields[0].download_name, "games_completude_feito");
    EXPECT_EQ(fields[2].upload_name, "Games_TempoA");
    EXPECT_EQ(fields[17].upload_name, "Games_PontosH");
    EXPECT_EQ(fields[18].upload_name, "AR_Feitas");
    EXPECT_EQ(fields[19].download_name, "augmented-reality_completude_total");
    EXPECT_EQ(fields[22].download_name, "augmented-reality_tempo_c");
    EXPECT_EQ(fields[23].upload_name, "CP_Feitas");
    EXPECT_EQ(fields[25].download_name, "checkpoints_tempo_a");
    EXPECT_EQ(fields[45].upload_name, "CP_TempoU");
    EXPECT_EQ(fields[66].upload_name, "CP_PontosU");
    EXPECT_EQ(fields[66].download_name, "checkpoints_pontos_u");
    // A set drops duplicates, so a size of 67 proves that no name repeats. Each of the three
    // namings is checked by itself; a name shared between two of them would pass.
    std::set<std::string> uploads, downloads, columns;
    for (const auto& field : fields) {
        uploads.insert(field.upload_name);
        downloads.insert(field.download_name);
        columns.insert(field.column);
    }
    EXPECT_EQ(uploads.size(), 67u);
    EXPECT_EQ(downloads.size(), 67u);
    EXPECT_EQ(columns.size(), 67u);
}

TEST(FormParsing, DecodesUrlencodedBodies)
{
    const auto form = Form::parse_urlencoded("a=1&Email=jo%C3%A3o%40x.example&space=a+b&empty=&bare&pct=%25");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->value("a"), "1");
    // %C3%A3 is two escapes for the two UTF-8 bytes of one letter, so escapes are decoded byte by
    // byte.
    EXPECT_EQ(form->value("Email"), "joão@x.example");
    EXPECT_EQ(form->value("space"), "a b");
    EXPECT_EQ(form->value("empty"), "");
    // A name without = is present with an empty value, like empty= above. A name the body lacks
    // gives nullopt, so callers can tell a blank field from an absent one.
    EXPECT_EQ(form->value("bare"), "");
    EXPECT_EQ(form->value("pct"), "%");
    EXPECT_EQ(form->value("missing"), std::nullopt);
    EXPECT_EQ(form->value("email"), std::nullopt); // names are case-sensitive
}

TEST(FormParsing, RefusesBrokenEscapesAndRepeatedNames)
{
    // The escapes fail with no digit, one digit, a non-hex digit, and inside a name. A repeated
    // name is refused even when the two are not adjacent and carry the same value.
    for (const char* body : { "a=%", "a=%4", "a=%G1", "%zz=1", "a=1&a=2", "a=1&b=2&a=1" }) {
        EXPECT_FALSE(Form::parse_urlencoded(body)) << body;
    }
    EXPECT_TRUE(Form::parse_urlencoded(""));
}

TEST(FormParsing, ReadsMultipartBodies)
{
    // The second part varies what the first one fixes: a lower-case header name, filename placed
    // before name, a name without quotes, and a further header.
    const std::string body = "--XyZ\r\n"
                             "Content-Disposition: form-data; name=\"Email\"\r\n\r\n"
                             "ana@x.example\r\n"
                             "--XyZ\r\n"
                             "content-disposition: form-data; filename=\"f.txt\"; name=app_id\r\n"
                             "Content-Type: text/plain\r\n\r\n"
                             "line one\r\nline two\r\n"
                             "--XyZ\r\n"
                             "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
                             "\r\n"
                             "--XyZ--\r\n";
    const auto form = Form::parse_multipart(body, "XyZ");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->value("Email"), "ana@x.example");
    // The line break before a delimiter belongs to the delimiter, so the value loses its last CRLF
    // but keeps the inner one. By the same rule the third part, a lone CRLF, is empty.
    EXPECT_EQ(form->value("app_id"), "line one\r\nline two"); // the part's name, not its file name
    EXPECT_EQ(form->value("empty"), "");
    EXPECT_EQ(form->value("f.txt"), std::nullopt);
}

TEST(FormParsing, RefusesBrokenMultipartBodies)
{
    // Well formed but not closed: alone it fails for want of the closing delimiter, and doubled
    // and closed it fails for the repeated name.
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    const struct {
        const char* why;
        std::string body;
    } cases[] = {
        { "no closing delimiter", part },
        { "a part without a name", "--b\r\nContent-Disposition: form-data\r\n\r\n1\r\n--b--" },
        { "a part without headers' end", "--b\r\nContent-Disposition: form-data; name=a\r\n1\r\n--b--" },
        { "a repeated name", part + part + "--b--" },
        { "another boundary", "--c\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--c--" },
        { "garbage after a delimiter", "--bX\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--b--" },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Form::parse_multipart(c.body, "b")) << c.why;
    }
    // The control for the rows above: the same part, once and closed, parses, even with no line
    // break after the closing delimiter.
    EXPECT_TRUE(Form::parse_multipart(part + "--b--", "b"));
}

TEST(FormParsing, FindsTheMultipartBoundary)
{
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc"), "abc");
    // The media type and parameter names match in any case, other parameters may come first, and a
    // quoted boundary may contain a space.
    EXPECT_EQ(multipart_boundary("Multipart/Form-Data;charset=utf-8; Boundary=\"a b\""), "a b");
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=\"q-1\""), "q-1");
    EXPECT_EQ(multipart_boundary("application/x-www-form-urlencoded"), std::nullopt);
    EXPECT_EQ(multipart_boundary("multipart/form-data"), std::nullopt);
    // 71 characters is one more than the 70 that RFC 2046 allows.
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'x')), std::nullopt);
}

// The rows show two steps. A text whose first character after any blanks is =, +, - or @ gets an
// apostrophe in front; then a cell with a comma, semicolon, quote or line break is wrapped in
// quotes, its inner quotes doubled. The apostrophe therefore lands inside the quotes, as in the
// HYPERLINK row. An = further in, as in a=b, is left alone.
TEST(CsvWriting, QuotesSeparatorsAndKeepsFormulasText)
{
    // OWASP's CSV injection cases, and the separators of both the comma and the semicolon locales.
    const struct {
        std::string_view text;
        std::string_view cell;
    } cases[] = {
        { "Ana Souza", "Ana Souza" },
        { "", "" },
        { "=1+2", "'=1+2" },
        { "+55 13 3222-0101", "'+55 13 3222-0101" },
        { "-2+3", "'-2+3" },
        { "@SUM(A1:A9)", "'@SUM(A1:A9)" },
        { "\t=1+1", "'\t=1+1" },
        { "\r=1+1", "\"'\r=1+1\"" },
        { " =3+4", "' =3+4" }, // a spreadsheet that trims blanks would compute it
        { "   ", "   " },
        { "Maria;=2+5;", "\"Maria;=2+5;\"" },
        { "Souza, Ana", "\"Souza, Ana\"" },
        { "Ana \"Aninha\" Souza", "\"Ana \"\"Aninha\"\" Souza\"" },
        { "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "duas\nlinhas", "\"duas\nlinhas\"" },
        { "a=b", "a=b" },
        { "João-Maria", "João-Maria" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;
        // Read back as a comma file, the cell is one field holding the text (behind its quote).
        const CsvTable table = parse_csv(csv_cell(c.text) + ",x\r\n");
        ASSERT_EQ(table.records.size(), 1u) << c.text;
        // Two fields, the cell and the x, show that no comma or line break in the text split it;
        // "Souza, Ana" unquoted would give three.
        ASSERT_EQ(table.records[0].fields.size(), 2u) << c.text;
        const std::string& field = table.records[0].fields[0];
        // Taking the last text.size() characters skips an added apostrophe: for =1+2 the field has
        // 5 characters and the text 4, so the comparison starts at index 1. Without an apostrophe
        // it starts at 0.
        EXPECT_EQ(std::string_view(field).substr(field.size() - c.text.size()), c.text);
    }
}

TEST(CsvParsing, ReadsQuotedFieldsAndCountsLines)
{
    // The byte order mark is a literal of its own because a hex escape takes every hex digit that
    // follows: joined to the header, \xBF would swallow the a.
    const auto table = parse_csv("\xEF\xBB\xBF"
                                 "a,b,c\r\n"
                                 "\"x, y\",\"say \"\"hi\"\"\",\r\n"
                                 "\n"
                                 "\"two\nlines\",2,3\n"
                                 "last,,\"\"");
    ASSERT_FALSE(table.error);
    ASSERT_EQ(table.records.size(), 4u);
    EXPECT_EQ(table.records[0].fields, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(table.records[1].fields, (std::vector<std::string> { "x, y", "say \"hi\"", "" }));
    EXPECT_EQ(table.records[2].line, 4u);
    EXPECT_EQ(table.records[2].fields[0], "two\nlines");
    EXPECT_EQ(table.records[3].line, 6u);
    // The last record needs no line break at its end, and a quoted empty field reads the same as
    // one with nothing between the commas.
    EXPECT_EQ(table.records[3].fields, (std::vector<std::string> { "last", "", "" }));
}

TEST(CsvParsing, ReportsSyntaxErrorsWithTheirLine)
{
    const struct {
        const char* text;
        std::size_t line;
    } cases[] = {
        { "a,b\n\"open,c\nmore\n", 2 }, // never closed: the line where it opened
        { "a,b\nx\"y,z\n", 2 }, // quote inside an unquoted field
        { "a,b\n\n\"q\"x,z\n", 3 }, // text after the closing quote
    };
    for (const auto& c : cases) {
        const auto table = parse_csv(c.text);
        // An assertion, since the next line dereferences the error; a failure ends the whole test,
        // so later rows do not run.
        ASSERT_TRUE(table.error) << c.text;
        EXPECT_EQ(table.error->line, c.line) << c.text;
    }
}

} // namespace
} // namespace tavrosk::school
