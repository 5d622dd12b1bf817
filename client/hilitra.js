// Line highlighter: turns one line of text at a time into DOM nodes, and
// wraps the characters that a diff marks as changed in spans of class
// "sub" so the style sheets can show them on top of the syntax colours.
// Text only ever goes into text nodes: nothing here builds markup.
'use strict';

/**
 * A half-open range [beg, end) of UTF-16 offsets within one line.
 * @typedef {{beg: number, end: number}}
 */
var subrange;

/**
 * The intra-line range splitter. One instance is shared by every line
 * highlighter: ranges set through one highlighter cut the next line
 * coloured by any of them, so callers clear them right after the line.
 * @constructor
 */
function PositionnalHighlighter() {
    /** No range lies ahead of the cursor. */
    var huge_index = 999999;

    /** @type {Array.<subrange>} */
    var positionalHighlight = [];
    var currentPositionIndex = -1;
    var currentRealBeginning = huge_index;
    var currentEnd = huge_index;
    var previousIndex = 0;

    function select_range(index) {
        if (index < positionalHighlight.length) {
            currentPositionIndex = index;
            currentRealBeginning = positionalHighlight[index].beg;
            currentEnd = positionalHighlight[index].end;
        } else {
            currentPositionIndex = positionalHighlight.length;
            currentRealBeginning = huge_index;
            currentEnd = huge_index;
        }
    }

    function no_range_left() {
        return currentPositionIndex < 0 || currentPositionIndex >= positionalHighlight.length;
    }

    /** @param {Array.<subrange>} ranges */
    this.positional_setter = function (ranges) {
        positionalHighlight = ranges;
        this.reset();
    };

    this.reset = function () {
        previousIndex = 0;
        if (positionalHighlight.length > 0) {
            select_range(0);
        } else {
            currentPositionIndex = -1;
            currentRealBeginning = huge_index;
            currentEnd = huge_index;
        }
    };

    /**
     * Passes the next piece of the line to producer, cut at every range
     * border inside it: producer(kind, text) with kind "" outside every
     * range and "sub" inside one.
     * @param {function(string, string)} producer
     * @param {string} text
     */
    this.split_parts = function (producer, text) {
        var c = previousIndex;
        var size = text.length;
        var base = previousIndex;

        while (size > 0) {
            if (no_range_left()) {
                producer('', text.substr(c - base, size));
                break;
            }

            var d = Math.max(0, Math.min(size, currentRealBeginning - c));
            if (d > 0) {
                producer('', text.substr(c - base, d));
                c += d;
                size -= d;
            }
            if (size === 0) break;

            var s = Math.min(c + size, currentEnd);
            if (s < currentEnd) {
                currentRealBeginning = s;
            } else {
                select_range(currentPositionIndex + 1);
            }

            // A range that ends before the cursor (out of order, reversed)
            // marks nothing: the cursor never moves back, so no character
            // is produced twice.
            if (s > c) {
                producer('sub', text.substr(c - base, s - c));
                size -= s - c;
                c = s;
            }
        }
        previousIndex += text.length;
    };
}

/**
 * A token recognizer: the text of the token that begins exactly at index,
 * or "" when there is none. An empty kind leaves the token plain unless
 * the keyword table names it.
 * @typedef {{kind: string, recognizer: function(string, number): string}}
 */
var SyntaxParser;

/**
 * The language, or a region inside it (a comment, a tag, a block). Only the
 * language's own keyword table is ever read.
 * @typedef {{begin: function(string, number): number,
 *            end: function(string, number): number,
 *            kind: string,
 *            regions: Array.<?>,
 *            parsers: Array.<SyntaxParser>,
 *            keywords: Object.<string, string>}}
 */
var LangDef;

var Hilitra = (function () {
    var pos_highlight = new PositionnalHighlighter();

    // Regions still open are drawn as nested spans around a line; past this
    // depth (nested comments opened thousands of times) the outer ones are
    // left out of the drawing. The depth itself is kept exactly.
    var max_drawn_regions = 8;

    // Counts the lines coloured, so that a recognizer can remember what it
    // learnt about the line under way and forget it on the next one.
    var line_serial = 0;

    ////////////////////////////////////////////////////////////////////////
    // Nodes
    ////////////////////////////////////////////////////////////////////////

    function text_node(text) {
        return document.createTextNode(text);
    }

    function span_of(kind, child) {
        var span = document.createElement('span');
        span.className = kind;
        span.appendChild(child);
        return span;
    }

    /** Plain text: a text node, or one inside a "sub" span. */
    function writeSubSplittedText(output, text) {
        pos_highlight.split_parts(function (kind, run) {
            output.push(kind === '' ? text_node(run) : span_of('sub', text_node(run)));
        }, text);
    }

    /** A token of class kind, cut at the intra-line ranges like plain text. */
    function highlight(output, kind, text) {
        pos_highlight.split_parts(function (sub, run) {
            var token = span_of(kind, text_node(run));
            output.push(sub === '' ? token : span_of('sub', token));
        }, text);
    }

    ////////////////////////////////////////////////////////////////////////
    // Recognizers and builders
    ////////////////////////////////////////////////////////////////////////

    function is_letter(c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    function is_digit(c) {
        return c >= '0' && c <= '9';
    }
    function is_word_char(c) {
        return is_letter(c) || is_digit(c) || c === '_';
    }

    /**
     * @param {string} pref
     * @param {string} line
     * @param {number} base
     * @return {boolean}
     */
    function isTokenPrefixOf(pref, line, base) {
        if (pref.length === 0) return false;
        for (var i = 0; i < pref.length; i++) {
            if (line.charAt(base + i) !== pref.charAt(i) || base + i >= line.length) return false;
        }
        return true;
    }

    function tok_region(tok) {
        return function (line, index) {
            return isTokenPrefixOf(tok, line, index) ? tok.length : 0;
        };
    }

    function null_region(line, index) {
        return 0;
    }

    /** The run of characters from index on that satisfy accept. */
    function run_of(line, index, accept) {
        var j = index;
        while (j < line.length && accept(line.charAt(j))) j++;
        return line.substring(index, j);
    }

    /** A token from quote to the next quote on the line, both included. */
    function quoted(quote) {
        return function (line, index) {
            if (line.charAt(index) !== quote) return '';
            var close = line.indexOf(quote, index + 1);
            return close < 0 ? '' : line.substring(index, close + 1);
        };
    }

    var generic_parsers = {
        integer: {
            kind: 'syntax_number',
            recognizer: function (line, index) { return run_of(line, index, is_digit); }
        },
        c_like_identifier: {
            kind: '',
            recognizer: function (line, index) {
                if (!is_letter(line.charAt(index))) return '';
                return line.charAt(index) + run_of(line, index + 1, is_word_char);
            }
        },
        c_like_preproc: {
            kind: 'syntax_preproc',
            recognizer: function (line, index) {
                if (line.charAt(index) !== '#') return '';
                var j = index + 1;
                while (j < line.length && (line.charAt(j) === ' ' || line.charAt(j) === '\t')) j++;
                if (j >= line.length) return '';
                return line.substring(index, j) + run_of(line, j, is_word_char);
            }
        },
        simple_quote_string: { kind: 'syntax_string', recognizer: quoted("'") },
        double_quote_string: { kind: 'syntax_string', recognizer: quoted('"') },
        back_quote_string: { kind: 'syntax_special', recognizer: quoted('`') },
        monoline_comment: function (prefix) {
            return {
                kind: 'syntax_comment',
                recognizer: function (line, index) {
                    return isTokenPrefixOf(prefix, line, index) ? line.substring(index) : '';
                }
            };
        }
    };

    /**
     * A regular expression tried exactly at index. The sticky flag keeps
     * the engine from searching the rest of the line for a later match;
     * "^" still matches only at the start of the line.
     * @param {string} kind
     * @param {string} source
     * @return {SyntaxParser}
     */
    function rexp_parser(kind, source) {
        var regexp = new RegExp(source, 'y');
        return {
            kind: kind,
            recognizer: function (line, index) {
                regexp.lastIndex = index;
                var match = regexp.exec(line);
                return match === null ? '' : match[0];
            }
        };
    }

    /**
     * A recognizer whose expression starts with a repetition that nothing
     * else consumes: tried at every position of a long run it would rescan
     * the run each time. scan(line, index) gives [token length, run end];
     * a failed try also fails at every later start before the run end, so
     * those are answered without scanning.
     * @param {string} kind
     * @param {function(string, number): Array.<number>} scan
     * @return {SyntaxParser}
     */
    function run_parser(kind, scan) {
        var memo_serial = -1;
        var memo_line = '';
        var failed_from = 0;
        var failed_until = 0;
        return {
            kind: kind,
            recognizer: function (line, index) {
                if (memo_serial === line_serial && line === memo_line &&
                    index > failed_from && index < failed_until) {
                    return '';
                }
                var found = scan(line, index);
                if (found[0] > 0) return line.substr(index, found[0]);
                memo_serial = line_serial;
                memo_line = line;
                failed_from = index;
                failed_until = found[1];
                return '';
            }
        };
    }

    function is_blank(c) {
        return /\s/.test(c);
    }

    /** [a-zA-Z][a-zA-Z0-9-]*\s*(?=:) */
    function scan_css_property(line, index) {
        if (!is_letter(line.charAt(index))) return [0, index];
        var j = index + 1;
        while (j < line.length && (is_letter(line.charAt(j)) || is_digit(line.charAt(j)) || line.charAt(j) === '-')) j++;
        var k = j;
        while (k < line.length && is_blank(line.charAt(k))) k++;
        return k < line.length && line.charAt(k) === ':' ? [k - index, 0] : [0, j];
    }

    var css_units = ['mm', 'cm', 'in', 'pt', 'pc', 'em', 'ex', 'px'];

    /** [-+]?\d+(\.\d*)?(%|mm|cm|in|pt|pc|em|ex|px) */
    function scan_css_number(line, index) {
        var j = index;
        if (line.charAt(j) === '-' || line.charAt(j) === '+') j++;
        if (!is_digit(line.charAt(j))) return [0, index];
        while (is_digit(line.charAt(j))) j++;
        // A start inside the fraction digits would read them as the whole
        // part: only starts before the dot fail alike.
        var whole_end = j;
        if (line.charAt(j) === '.') {
            j++;
            while (is_digit(line.charAt(j))) j++;
        }
        if (line.charAt(j) === '%') return [j + 1 - index, 0];
        if (css_units.indexOf(line.substr(j, 2)) >= 0) return [j + 2 - index, 0];
        return [0, whole_end];
    }

    /** [a-zA-Z0-9.!@_%+,]*(?==) */
    function scan_shell_assigned(line, index) {
        var j = index;
        while (j < line.length && (is_letter(line.charAt(j)) || is_digit(line.charAt(j)) ||
               '.!@_%+,'.indexOf(line.charAt(j)) >= 0)) {
            j++;
        }
        return j > index && line.charAt(j) === '=' ? [j - index, 0] : [0, j];
    }

    /**
     * @param {string} prefix one character
     * @param {SyntaxParser} parser
     * @return {function(string, number): string}
     */
    function prefix_parser_kind(prefix, parser) {
        return function (line, index) {
            if (line.charAt(index) !== prefix) return '';
            var rest = parser.recognizer(line, index + 1);
            return rest === '' ? '' : prefix + rest;
        };
    }

    function exact_token_match(kind, text) {
        return {
            kind: kind,
            recognizer: function (line, index) {
                return isTokenPrefixOf(text, line, index) ? text : '';
            }
        };
    }

    function change_parser_kind(kind, parser) {
        return { kind: kind, recognizer: parser.recognizer };
    }

    /**
     * @param {Array.<{kind: string, words: Array.<string>}>} groups
     * @return {Object.<string, string>}
     */
    function expand_keyword_groups(groups) {
        var table = {};
        for (var g = 0; g < groups.length; g++) {
            for (var w = 0; w < groups[g].words.length; w++) table[groups[g].words[w]] = groups[g].kind;
        }
        return table;
    }

    /** @param {LangDef} region @return {LangDef} */
    function make_region_recursive(region) {
        region.regions.push(region);
        return region;
    }

    /**
     * @param {function(string, number): number} begin
     * @param {function(string, number): number} end
     * @param {string} kind
     * @param {Array.<SyntaxParser>=} parsers
     * @return {LangDef}
     */
    function region(begin, end, kind, parsers) {
        return { begin: begin, end: end, kind: kind, regions: [], parsers: parsers || [], keywords: {} };
    }

    function comment(open, close) {
        return region(tok_region(open), tok_region(close), 'syntax_comment');
    }

    function language(regions, parsers, groups) {
        return {
            begin: null_region, end: null_region, kind: '',
            regions: regions, parsers: parsers, keywords: expand_keyword_groups(groups)
        };
    }

    function words(kind, list) {
        return { kind: kind, words: list.split(' ') };
    }

    var has_own = Object.prototype.hasOwnProperty;

    ////////////////////////////////////////////////////////////////////////
    // Language definitions
    ////////////////////////////////////////////////////////////////////////

    var P = generic_parsers;

    /** The recognizers of the scripting languages whose comments start with "#". */
    function hash_comment_parsers() {
        return [P.monoline_comment('#'), P.double_quote_string, P.simple_quote_string, P.integer, P.c_like_identifier];
    }

    var rubyDef = language([], hash_comment_parsers(), [
        words('syntax_preproc', 'def class module end'),
        words('syntax_keyword', 'super yield alias undef'),
        words('syntax_bool', 'true false'),
        words('syntax_statement', 'and break next not or redo rescue retry return'),
        words('syntax_conditional', 'if case then else when elsif unless'),
        words('syntax_repeat', 'while until for in'),
        words('syntax_constant', 'nil self')
    ]);

    var xmlDef = language([
        comment('<!--', '-->'),
        region(function (line, index) {
            return line.charAt(index) === '<' && index + 1 < line.length && is_letter(line.charAt(index + 1)) ? 1 : 0;
        }, tok_region('>'), 'syntax_tag', [
            P.double_quote_string, P.simple_quote_string, change_parser_kind('syntax_tag_name', P.c_like_identifier)
        ]),
        region(tok_region('</'), tok_region('>'), 'syntax_tag', [
            change_parser_kind('syntax_tag_name', P.c_like_identifier)
        ])
    ], [
        rexp_parser('syntax_special', '&[0-9A-Za-z]{1,8};')
    ], []);

    var cssDef = language([
        comment('/*', '*/'),
        region(tok_region('{'), tok_region('}'), '', [
            P.double_quote_string,
            run_parser('syntax_storage_class', scan_css_property),
            run_parser('syntax_number', scan_css_number),
            rexp_parser('syntax_constant', '#[0-9a-fA-F]{6}'),
            rexp_parser('syntax_constant', '#[0-9a-fA-F]{3}')
        ])
    ], [
        { kind: 'syntax_structure', recognizer: prefix_parser_kind('.', P.c_like_identifier) },
        { kind: 'syntax_function', recognizer: prefix_parser_kind('#', P.c_like_identifier) },
        { kind: 'syntax_preproc', recognizer: prefix_parser_kind(':', P.c_like_identifier) },
        P.c_like_identifier
    ], [
        words('syntax_statement', 'abbr acronym address applet area a b base basefont bdo big blockquote body br ' +
            'button caption center cite code col colgroup dd del dfn dir div dl dt em fieldset font form frame ' +
            'frameset h1 h2 h3 h4 h5 h6 head hr html img i iframe input ins isindex kbd label legend li link map ' +
            'menu meta noframes noscript ol optgroup option p param pre q s samp script select small span strike ' +
            'strong style sub sup tbody td textarea tfoot th thead title tr tt ul u var table')
    ]);

    var shellDef = language([], [
        P.monoline_comment('#'),
        P.double_quote_string,
        P.simple_quote_string,
        P.back_quote_string,
        P.integer,
        run_parser('syntax_identifier', scan_shell_assigned),
        rexp_parser('syntax_operator', '<<|>>|!=|==|\\||\\&>'),
        exact_token_match('syntax_identifier', '$#'),
        { kind: 'syntax_identifier', recognizer: prefix_parser_kind('$', P.c_like_identifier) },
        P.c_like_identifier
    ], [
        words('syntax_conditional', 'if else elif fi then case esac'),
        words('syntax_repeat', 'while until do for done in'),
        words('syntax_function', 'function')
    ]);

    var graphvizDef = language([], hash_comment_parsers(), [
        words('syntax_statement', 'node digraph subgraph edge')
    ]);

    var pythonDef = language([], hash_comment_parsers(), [
        words('syntax_preproc', 'from import'),
        words('syntax_bool', 'True False'),
        words('syntax_statement', 'None as assert break continue del exec global lambda nonlocal pass print ' +
            'return with yield class def'),
        words('syntax_conditional', 'if else elif'),
        words('syntax_repeat', 'while for'),
        words('syntax_exception', 'except finally raise try')
    ]);

    var makefileDef = language([], [
        P.monoline_comment('#'),
        rexp_parser('syntax_function', '^[A-Za-z0-9_./$()%-][A-Za-z0-9_./\\t $()%-]*::?'),
        P.c_like_identifier
    ], [
        words('syntax_preproc', 'from import'),
        words('syntax_statement', 'subst abspath addprefix addsuffix and basename call dir error eval filter ' +
            'findstring firstword flavor foreach if info join lastword notdir or origin patsubst realpath shell ' +
            'sort strip suffix value warning wildcard word wordlist words')
    ]);

    var ocamlDef = language([
        make_region_recursive(comment('(*', '*)'))
    ], [
        rexp_parser('syntax_structure', '[A-Z][A-Za-z0-9_]*\\.'),
        rexp_parser('syntax_constant', '[A-Z][A-Za-z0-9_]*'),
        P.c_like_identifier,
        P.double_quote_string,
        P.integer
    ], [
        words('syntax_conditional', 'if then else'),
        words('syntax_structure', 'module sig'),
        words('syntax_repeat', 'downto to for'),
        words('syntax_preproc', 'import'),
        words('syntax_keyword', 'and as assert class constraint exception external fun in inherit initializer ' +
            'land lazy let match method mutable new of parser private raise rec end done open val begin function ' +
            'try type virtual when while with'),
        words('syntax_bool', 'true false'),
        words('syntax_operator', 'asr lnot lor lsl lsr lxor mod not'),
        words('syntax_type', 'array bool char exn float format format4 int int32 int64 lazy_t list nativeint ' +
            'option string unit')
    ]);

    var haskellDef = language([
        make_region_recursive(comment('{-', '-}'))
    ], [
        P.c_like_identifier, P.monoline_comment('--'), P.double_quote_string, P.integer
    ], [
        words('syntax_conditional', 'if then else'),
        words('syntax_statement', 'do case of let in'),
        words('syntax_structure', 'module data family class where instance default deriving'),
        words('syntax_preproc', 'import'),
        words('syntax_typedef', 'type newtype'),
        words('syntax_bool', 'True False'),
        words('syntax_type', 'Int Integer Char Bool Float Double IO Void Addr Array String Maybe Either Ratio ' +
            'Complex Ordering IOError IOResult ExitCode')
    ]);

    var javascriptDef = language([
        comment('/*', '*/')
    ], [
        P.c_like_identifier, P.double_quote_string, P.simple_quote_string, P.integer, P.monoline_comment('//')
    ], [
        words('syntax_conditional', 'if else switch'),
        words('syntax_repeat', 'while for do in'),
        words('syntax_statement', 'return with'),
        words('syntax_label', 'case default break continue'),
        words('syntax_exception', 'throw try catch finally'),
        words('syntax_bool', 'true false'),
        words('syntax_operator', 'new delete instanceof typeof'),
        words('syntax_function', 'function'),
        words('syntax_identifier', 'arguments this var let'),
        words('syntax_type', 'Array Boolean Date Function Number Object String RegExp')
    ]);

    var phpDef = language([
        comment('/*', '*/')
    ], [
        { kind: 'syntax_identifier', recognizer: prefix_parser_kind('$', P.c_like_identifier) },
        P.double_quote_string, P.integer, P.monoline_comment('//'), P.c_like_identifier
    ], [
        words('syntax_conditional', 'declare else enddeclare endswitch elseif endif if'),
        words('syntax_repeat', 'as do endfor endforeach endwhile for foreach while'),
        words('syntax_statement', 'return break continue exit goto die'),
        words('syntax_bool', 'true false'),
        words('syntax_define', 'new clone'),
        words('syntax_function', 'function'),
        words('syntax_label', 'case default switch'),
        words('syntax_keyword', 'var const'),
        words('syntax_type', 'boolean bool integer int real double float string array object NULL'),
        words('syntax_structure', 'namespace extends implements instanceof parent self class interface'),
        words('syntax_exception', 'catch throw try'),
        words('syntax_storage_class', 'final global private protected public static'),
        words('syntax_constant', 'PHP_VERSION PHP_OS DEFAULT_INCLUDE_PATH PEAR_INSTALL_DIR PEAR_EXTENSION_DIR ' +
            'PHP_EXTENSION_DIR PHP_BINDIR PHP_LIBDIR PHP_DATADIR PHP_SYSCONFDIR PHP_LOCALSTATEDIR ' +
            'PHP_CONFIG_FILE_PATH PHP_OUTPUT_HANDLER_START PHP_OUTPUT_HANDLER_CONT PHP_OUTPUT_HANDLER_END ' +
            'E_ERROR E_WARNING E_PARSE E_NOTICE E_CORE_ERROR E_CORE_WARNING E_COMPILE_ERROR E_COMPILE_WARNING ' +
            'E_USER_ERROR E_USER_WARNING E_USER_NOTICE E_ALL')
    ]);

    var cDef = language([
        comment('/*', '*/')
    ], [
        P.c_like_identifier, P.c_like_preproc, P.double_quote_string, P.integer, P.monoline_comment('//')
    ], [
        words('syntax_conditional', 'if else switch'),
        words('syntax_statement', 'goto break return continue asm'),
        words('syntax_label', 'case default'),
        words('syntax_repeat', 'while for do'),
        words('syntax_structure', 'struct union enum typedef'),
        words('syntax_storage_class', 'static register auto volatile extern const inline'),
        words('syntax_type', 'int long short char void signed unsigned float double size_t ssize_t off_t ' +
            'wchar_t ptrdiff_t sig_atomic_t clock_t time_t va_list jmp_buf FILE DIR div_t ldiv_t mbstate_t ' +
            'wctrans_t wint_t wctype_t bool complex int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t ' +
            'uint64_t int_least8_t int_least16_t int_least32_t int_least64_t uint_least8_t uint_least16_t ' +
            'uint_least32_t uint_least64_t int_fast8_t int_fast16_t int_fast32_t int_fast64_t uint_fast8_t ' +
            'uint_fast16_t uint_fast32_t uint_fast64_t intptr_t uintptr_t intmax_t uintmax_t')
    ]);

    var cppOnlyDef = {
        keywords: expand_keyword_groups([
            words('syntax_statement', 'new delete this friend using public protected private'),
            words('syntax_bool', 'true false'),
            words('syntax_type', 'inline virtual explicit export bool wchar_t'),
            words('syntax_exception', 'throw try catch'),
            words('syntax_operator', 'operator typeid and bitor or xor compl bitand and_eq or_eq xor_eq not not_eq'),
            words('syntax_structure', 'class typename template namespace')
        ])
    };

    /** C's regions and recognizers; C's class wins for a word in both tables. */
    var cppDef = (function (cpp, c) {
        var keywords = {};
        var word;
        for (word in cpp.keywords) if (has_own.call(cpp.keywords, word)) keywords[word] = cpp.keywords[word];
        for (word in c.keywords) if (has_own.call(c.keywords, word)) keywords[word] = c.keywords[word];
        return {
            begin: c.begin, end: c.end, kind: c.kind,
            regions: c.regions.slice(), parsers: c.parsers.slice(), keywords: keywords
        };
    })(cppOnlyDef, cDef);

    function assoc(pattern, def) {
        return { pattern: new RegExp(pattern), def: def };
    }

    /** Rows of {pattern, def} choosing a language by the end of a file name. */
    var langAssoc = [
        assoc('\\.rb$', rubyDef),
        assoc('\\.c$', cDef),
        assoc('\\.cpp$', cppDef),
        assoc('\\.cc$', cppDef),
        assoc('\\.h$', cppDef),
        assoc('\\.hpp$', cppDef),
        assoc('\\.php$', phpDef),
        assoc('\\.ml$', ocamlDef),
        assoc('\\.mli$', ocamlDef),
        assoc('\\.mll$', ocamlDef),
        assoc('\\.mly$', ocamlDef),
        assoc('\\.php3$', phpDef),
        assoc('\\.hs$', haskellDef),
        assoc('\\.css$', cssDef),
        assoc('\\.py$', pythonDef),
        assoc('\\.js$', javascriptDef),
        assoc('\\.as$', javascriptDef),
        assoc('\\.mxml$', xmlDef),
        assoc('\\.sh$', shellDef),
        assoc('\\.xml$', xmlDef),
        assoc('\\.html?$', xmlDef),
        assoc('\\.vcxproj$', xmlDef),
        assoc('\\.gz$', graphvizDef),
        assoc('\\.dot$', graphvizDef),
        assoc('[mM]akefile$', makefileDef)
    ];

    ////////////////////////////////////////////////////////////////////////
    // Line highlighters
    ////////////////////////////////////////////////////////////////////////

    function create_empty_highlighter(with_line_number) {
        var self = {
            with_line_number: with_line_number,
            current_line: 1
        };

        self.set_current_line_number = function (n) {
            self.current_line = n;
        };

        /**
         * Counts the line drawn into `output` and puts its number in front when asked to.
         * @param {Array.<Node>} output
         * @return {Array.<Node>}
         */
        self.finish_line = function (output) {
            self.current_line += 1;
            if (!self.with_line_number) return output;
            var span = document.createElement('span');
            span.className = 'syntax_line_number';
            span.appendChild(text_node(String(self.current_line - 1)));
            output.unshift(span);
            return output;
        };

        /** @param {Array.<subrange>} ranges */
        self.setPositionHighlight = function (ranges) {
            pos_highlight.positional_setter(ranges);
        };

        self.reset_context = function () {};

        self.colorLine = function (line) {
            var output = [];
            pos_highlight.reset();
            writeSubSplittedText(output, line);
            return self.finish_line(output);
        };

        return self;
    }

    /** @param {LangDef} lang */
    function create_highlighter(with_line_number, lang) {
        var self = create_empty_highlighter(with_line_number);
        self.lang = lang;
        self.activeStack = [lang];

        self.reset_context = function () {
            self.activeStack.length = 1;
        };

        self.colorLine = function (line) {
            var stack = self.activeStack;
            var keywords = lang.keywords;
            var output = [];
            var textAccumulator = '';
            var i = 0;
            var n = line.length;
            line_serial += 1;
            pos_highlight.reset();

            function flush() {
                if (textAccumulator !== '') {
                    writeSubSplittedText(output, textAccumulator);
                    textAccumulator = '';
                }
            }
            function emit(kind, token) {
                flush();
                highlight(output, kind, token);
            }

            while (i < n) {
                var c = line.charAt(i);
                while (i < n && (c === ' ' || c === '\t')) {
                    textAccumulator += c;
                    c = line.charAt(++i);
                }
                if (i >= n) break;

                var R = stack[stack.length - 1];
                var closing = R.end(line, i);
                if (closing > 0) {
                    if (stack.length > 1) stack.pop();
                    var closed = textAccumulator + line.substr(i, closing);
                    textAccumulator = '';
                    highlight(output, R.kind, closed);
                    i += closing;
                    continue;
                }

                var took = false;
                for (var r = 0; r < R.regions.length; r++) {
                    var opening = R.regions[r].begin(line, i);
                    if (opening > 0) {
                        R = R.regions[r];
                        stack.push(R);
                        flush();
                        textAccumulator = line.substr(i, opening);
                        i += opening;
                        took = true;
                        break;
                    }
                }
                if (i >= n) break;

                var parsers = R.parsers;
                for (var p = 0; p < parsers.length; p++) {
                    var token = parsers[p].recognizer(line, i);
                    if (token === '') continue;
                    if (has_own.call(keywords, token)) {
                        emit(keywords[token], token);
                    } else if (parsers[p].kind !== '') {
                        emit(parsers[p].kind, token);
                    } else {
                        textAccumulator += token;
                    }
                    i += token.length;
                    took = true;
                    break;
                }

                if (!took) {
                    textAccumulator += line.charAt(i);
                    i += 1;
                }
            }
            flush();

            var lowest = Math.max(1, stack.length - max_drawn_regions);
            for (var s = stack.length - 1; s >= lowest; s--) {
                var wrapper = document.createElement('span');
                wrapper.className = stack[s].kind;
                for (var o = 0; o < output.length; o++) wrapper.appendChild(output[o]);
                output = [wrapper];
            }

            return self.finish_line(output);
        };

        return self;
    }

    function from_filename(with_line_number, filename) {
        for (var i = 0; i < langAssoc.length; i++) {
            if (langAssoc[i].pattern.test(filename)) return create_highlighter(with_line_number, langAssoc[i].def);
        }
        return create_empty_highlighter(with_line_number);
    }

    return {
        from_filename: from_filename,
        c_highlighter: function (with_line_number) { return create_highlighter(with_line_number, cDef); },
        cpp_highlighter: function (with_line_number) { return create_highlighter(with_line_number, cppDef); },
        css_highlighter: function (with_line_number) { return create_highlighter(with_line_number, cssDef); },
        haskell_highlighter: function (with_line_number) { return create_highlighter(with_line_number, haskellDef); },
        ruby_highlighter: function (with_line_number) { return create_highlighter(with_line_number, rubyDef); },
        empty_highlighter: create_empty_highlighter
    };
})();
