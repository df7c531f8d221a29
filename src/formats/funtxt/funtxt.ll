/* The funtxt reader: "name class=Class" lines open nodes, braces count nesting,
   "key value" lines inside the innermost node's braces are properties. Comments and
   anything else that fits no rule are skipped. */
%option c++
%option prefix="funtxt_data_node"
%option yyclass="funtxt_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit

%{
#include <string>

#include "formats/scanner_support.hpp"
#include "formats/funtxt/funtxt_reader.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// tokens is in funtxt_reader (funtxt_reader.cpp).
class funtxt_scanner : public vyrk::io::detail::scanner_base<funtxt_data_nodeFlexLexer>,
                       public vyrk::io::detail::funtxt_reader {
public:
    funtxt_scanner() : funtxt_reader(static_cast<vyrk::io::detail::reader_scanner&>(*this)) {}
    int yylex() override;

private:
    // Scanning goes on at `at` (the buffer open) in INITIAL; without a report the plain
    // lines from there are read at once (see plain_lines()). False when the read must stop.
    bool lines_from(char* at);
    // Skips the blanks after the current token (in INITIAL) as past_blanks() allows, and
    // goes on from there. False when the read must stop.
    bool skip_blanks() {
        char* const at = cursor_open();
        return lines_from(vyrk_fast_paths() ? past_blanks(at) : at);
    }
    // Takes the plain bytes of a value that follow the current token without passing
    // them through the automaton: up to a backslash, a NUL (which also marks the end of
    // the buffer) or the line's end, which is taken too and completes the property.
    // Scanning goes on after them, in VALUE unless the property is complete. False when
    // the read must stop.
    bool value_run();
    // Scans `text` next, in place of the input, which has ended: a quoted class name
    // that the input leaves open is read again as the rules that match without it read
    // it. The buffer is filled once; flex never refills it.
    void scan_again(const std::string& text) { rescan(text); }
    // What a node line whose quoted class never closes reads as: its leading blanks are
    // skipped, "name " begins a property line (or is skipped outside the innermost
    // braces), and scanning goes on at "class=". False when yylex() must return 1.
    bool unclosed_class();
};
} // namespace
%}

/* VALUE: the rest of a property line. COMMENT: inside a block comment. LINE: the rest
   of a comment line after a NUL. DQCLASS, SQCLASS: a quoted class name after its
   opening quote. */
%x VALUE COMMENT LINE DQCLASS SQCLASS AFTER

WORD        [A-Za-z0-9_]+
BLANK       [ \t]
NUMBER      [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?
KEY         ({WORD}|{NUMBER})
TEMPLATE    "<"[A-Za-z0-9_][A-Za-z0-9_ \t,:<>]*">"("::"{WORD})*
BARECLASS   {WORD}("::"{WORD})*{TEMPLATE}?
NODEHEAD    {BLANK}*{WORD}{BLANK}+"class="

%%
%{
    vyrk::io::lexer_metadata& md = read_state;
    begin_call();
%}

"/""*"+         { BEGIN(COMMENT); }

<COMMENT>(.|\n)?"*/"        { BEGIN(INITIAL); }
<COMMENT>[\n{}SPACE]+       { }
<COMMENT>[^\n{}SPACE*\0]+   { /* runs of other characters; an "E" always begins a token,
                              a NUL goes alone (flex rescans a token at every NUL) */ }
<COMMENT>.                  { }
<COMMENT>"EOF"              { return 0; }

{BLANK}*[#;/][^\n\0]*\0? {
                    /* a comment line, the cookie line among them. It ends at its first NUL
                       (flex rescans a token from its start at every NUL), so that it still
                       outruns the "/" "*" rule there; the rest of the line follows in LINE. */
                    if (yytext[yyleng - 1] == '\0') BEGIN(LINE);
                }
<LINE>[^\n\0]+   { }
<LINE>\0          { }
<LINE>\n+         { BEGIN(INITIAL); /* the newlines after a comment line are one token */ }

{NODEHEAD}{BARECLASS}\n* {
                    if (!node_line(yytext, static_cast<std::size_t>(yyleng), head_place(yytext)) ||
                        !skip_blanks())
                        return 0;
                }

    /* A double-quoted class name holds at least one character and no quote unless after
       a backslash. The longest node line ends at the first quote after anything but a
       backslash; when there is none, at the last quote of the input. The head and the
       text after the last escaped quote are kept apart until that is known. */
{NODEHEAD}\"/[^\"]  { node_at = head_place(yytext); md.token_buffer.assign(yytext, yyleng); md.class_buffer.clear(); BEGIN(DQCLASS); }
<DQCLASS>[^\"\\\0]+ { md.class_buffer.append(yytext, yyleng); }
<DQCLASS>\0        { md.class_buffer.push_back('\0'); }
<DQCLASS>\\       { md.class_buffer.push_back('\\'); }
<DQCLASS>\\\"     { md.token_buffer += md.class_buffer; md.token_buffer.append("\\\"", 2); md.class_buffer.clear(); }
<DQCLASS>\"        {
                    BEGIN(INITIAL);
                    md.token_buffer += md.class_buffer;
                    md.token_buffer.push_back('"');
                    if (!node_line(md.token_buffer.data(), md.token_buffer.size(), node_at)) return 0;
                }
<DQCLASS><<EOF>>    {
                    const std::string& t = md.token_buffer;
                    if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\\\"") == 0) {
                        // An escaped quote closes the line; what followed it is scanned again.
                        BEGIN(INITIAL);
                        const bool more = !md.class_buffer.empty();
                        if (more) scan_again(md.class_buffer);
                        if (!node_line(t.data(), t.size(), node_at) || !more) return 0;
                    } else if (!unclosed_class()) {
                        return 1;
                    }
                }

{NODEHEAD}'         { node_at = head_place(yytext); md.token_buffer.assign(yytext, yyleng); md.class_buffer.clear(); BEGIN(SQCLASS); }
<SQCLASS>[^'\0]+   { md.class_buffer.append(yytext, yyleng); }
<SQCLASS>\0        { md.class_buffer.push_back('\0'); }
<SQCLASS>'          {
                    BEGIN(INITIAL);
                    md.token_buffer += md.class_buffer;
                    md.token_buffer.push_back('\'');
                    if (!node_line(md.token_buffer.data(), md.token_buffer.size(), node_at)) return 0;
                }
<SQCLASS><<EOF>>    { if (!unclosed_class()) return 1; }

    /* A brace takes the blanks before it and the newlines after it: one token a line. */
{BLANK}*"{"\n*  { ++md.internal_depth; if (!skip_blanks()) return 0; }
{BLANK}*"}"\n*  {
                    if (md.internal_depth == depth() && md.builder) md.builder->close_node(head_place(yytext));
                    // A "}" without its "{" leaves the counter at 0 instead of wrapping it
                    // round, which would drop every property after it.
                    if (md.internal_depth > 0) --md.internal_depth;
                    if (depth() == 0) {
                        if (!report) return 0;
                        BEGIN(AFTER); /* to say whether anything follows */
                    } else if (!skip_blanks()) {
                        return 0;
                    }
                }

<VALUE>\\\n/"class="    { /* after blanks alone, the writer's continuation before a value
                             that begins with "class=" (not a node line): a join */
                          if (!only_blanks(md.value_buffer)) md.value_buffer.push_back('\n');
                          if (!value_run()) return 0; }
<VALUE>\\\n{BLANK}*     { /* a line continuation: the value's newline unless blanks
                             indent the next line, which it then joins */
                          if (yyleng == 2) md.value_buffer.push_back('\n');
                          if (!value_run()) return 0; }
<VALUE>[^\\\n\0]+       { /* what value_run() did not reach: after a refill, or scanned again */
                          md.value_buffer.append(yytext, yyleng); if (!value_run()) return 0; }
<VALUE>\0               { /* alone: flex rescans a token from its start at every NUL */
                          md.value_buffer.push_back('\0'); if (!value_run()) return 0; }
<VALUE>\\\\             { /* an escaped backslash never begins a continuation */
                          if (own_escapes) md.value_buffer.push_back('\\');
                          else md.value_buffer.append(yytext, 2);
                          if (!value_run()) return 0; }
<VALUE>\\[{}]           { if (own_escapes) md.value_buffer.push_back(yytext[1]);
                          else md.value_buffer.append(yytext, 2);
                          if (!value_run()) return 0; }
<VALUE>\\               { md.value_buffer.push_back('\\'); if (!value_run()) return 0; }
<VALUE>\n               { end_property(); if (!lines_from(cursor_open())) return 0; }

    /* The blanks that begin a property line go with its key: one token, and the key is
       not scanned twice (once as a possible node line, once as a key). The key ends at
       the first blank; the value begins after it. */
{BLANK}*{KEY}{BLANK}+ {
                    if (md.internal_depth != depth()) {
                        if (report) diagnose("property line outside a node's braces ignored");
                        return 1;
                    }
                    const char* key = yytext;
                    while (*key == ' ' || *key == '\t') ++key;
                    const char* blank = key;
                    while (*blank != ' ' && *blank != '\t') ++blank;
                    // Clearing and appending is cheaper than assigning; the value mostly
                    // begins empty.
                    md.name_buffer.clear();
                    md.name_buffer.append(key, static_cast<std::size_t>(blank - key));
                    key_at = place_of(key);
                    md.value_buffer.clear();
                    const std::size_t blanks = static_cast<std::size_t>(yytext + yyleng - blank - 1);
                    if (blanks > 0) md.value_buffer.append(blank + 1, blanks);
                    if (!value_run()) return 0;
                }

{WORD}          {
                    /* A word that begins neither a node line nor a property line is
                       skipped whole. A later start inside it can only be a number key
                       that runs on past the word ("a1.5 v", "a1e-3 v"), so the word's
                       trailing digits (and a final "e") are scanned again on their own;
                       everything before them is skipped as it would be one by one. */
                    int start = yyleng;
                    if (start > 0 && (yytext[start - 1] == 'e' || yytext[start - 1] == 'E')) --start;
                    int digits = start;
                    while (digits > 0 && yytext[digits - 1] >= '0' && yytext[digits - 1] <= '9') --digits;
                    if (digits < start && digits > 0) yyless(digits);
                    if (report) diagnose("text " + std::string(yytext, static_cast<std::size_t>(yyleng)) +
                                         " that begins no node or property ignored");
                }

{BLANK}+        { /* blanks; a comment or node line that they begin is the longer match */ }
\n+             { /* kept apart from the blanks that begin the next line */ }
.|\n            { if (report) diagnose("stray character " + vyrk::io::detail::printable_byte(yytext[0]) + " ignored"); }
<AFTER>[ \t\r\n]+ { }
<AFTER>.        {
                    diagnose("content after the end of the root node not read");
                    return 0;
                }

%%

/* The actions that switch start conditions, which are known from here on. */
bool funtxt_scanner::lines_from(char* at) {
    line_state state = line_state::initial;
    if (!report && vyrk_fast_paths()) at = plain_lines(at, cursor_limit(), state);
    BEGIN(state == line_state::value ? VALUE : INITIAL);
    cursor_resume(at);
    return state != line_state::stop;
}

bool funtxt_scanner::value_run() {
    if (!vyrk_fast_paths()) {
        BEGIN(VALUE);
        return true;
    }
    bool line_end = false;
    char* const stop = funtxt_reader::value_run(cursor_open(), line_end);
    if (!line_end) {
        BEGIN(VALUE);
        cursor_resume(stop);
        return true;
    }
    end_property();
    return lines_from(stop);
}

bool funtxt_scanner::unclosed_class() {
    scan_again(unclosed_rest());
    BEGIN(INITIAL);
    if (read_state.internal_depth != depth()) return false;
    unclosed_property();
    BEGIN(VALUE);
    return true;
}

VYRK_REGISTER_SCANNER(funtxt_data_nodeFlexLexer, funtxt_scanner)
