// stacklsp: the language server, speaking the Language Server Protocol over standard input
// and output. Messages are framed by a Content-Length header and carry JSON-RPC; JSON is
// read and written with nlohmann-json, a well-kept library made for the job.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lexer/lexer.h"
#include "lsp/features.h"
#include "lsp/lsp.h"

namespace lsp {

using json = nlohmann::json;

// The protocol's error codes.
enum : int {
    // The first four values are JSON-RPC's and the last is the Language Server Protocol's own;
    // clients interpret them, so they cannot be renumbered.
    PARSE_ERROR = -32700,
    INVALID_REQUEST = -32600,
    METHOD_NOT_FOUND = -32601,
    INVALID_PARAMS = -32602,
    NOT_INITIALIZED = -32002,
};

// A message larger than this is refused unread: no document the compiler takes comes near.
constexpr size_t MESSAGE_MAX = 16 << 20;

// One open document. update() keeps now in step with text, so text must not change without a call
// to it; good may describe an older text and carries that text with it.
struct document {
    std::string name, text;
    analysis now, good; // the last analysis, and the last one that compiled
};
// Keyed by the client's uri exactly as sent. An entry is made by didOpen and erased by didClose,
// and docof refuses a uri that has none. Handlers hold references into the map, which stay valid
// while other entries come and go.
static std::map<std::string, document> docs;
// Set once by initialize and read by every conversion of a position, so both directions use the
// same unit.
static bool utf8;     // positions in bytes, as the client agreed
// Only main moves this, and only forwards: 0 to 1 on initialize, 1 to 2 on shutdown.
static int lifecycle; // 0 before initialize, 1 running, 2 after shutdown

static void send(const json &m) {
    // The text of a document may hold bytes that are not valid UTF-8, and a name or message can
    // carry them here; the replace handler writes a replacement character where dump would
    // otherwise throw. The length in the header is of these final bytes, not of characters.
    std::string body = m.dump(-1, ' ', false, json::error_handler_t::replace);
    fprintf(stdout, "Content-Length: %zu\r\n\r\n", body.size());
    fwrite(body.data(), 1, body.size(), stdout);
    // A client that went away ends the server.
    if (fflush(stdout) != 0) exit(1);
}

static void reply(const json &id, const json &result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// The id is null when the message's own could not be read or used.
static void fail(const json &id, int code, const std::string &message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// readmessage: the next message's body; 1, 0 at the end of input, -1 for a header that
// frames nothing (body then says why).
static int readmessage(std::string &body) {
    // -1 means no Content-Length was seen and -2 that one was malformed, so that the two get
    // different messages below. A later Content-Length header overrides an earlier one.
    long length = -1;
    bool any = false;
    char line[1024];
    for (;;) {
        // Input that ends before any header line is a normal end; in the middle of the headers it
        // is an error, and the next call then reports the end.
        if (!fgets(line, sizeof line, stdin)) return any ? -1 : 0;
        any = true;
        size_t n = strlen(line);
        // A full buffer without a line break holds only the start of a line. The rest is thrown
        // away, or it would be read as a header line of its own.
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            body = "a header line is too long";
            int c;
            while ((c = getchar()) != EOF && c != '\n') {
            }
            continue;
        }
        // Strips CR and LF alike, so a bare LF ends a header line too; a line left empty ends the
        // headers.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        if (n == 0) break;
        // Header names are compared without regard to case, and 15 is the length of the name with
        // its colon. Other headers are skipped.
        if (strncasecmp(line, "Content-Length:", 15) == 0) {
            char *end;
            length = strtol(line + 15, &end, 10);
            while (*end == ' ')
                end++;
            if (*end || length < 0) length = -2;
        }
    }
    if (length < 0) {
        body = length == -1 ? "a message without a Content-Length header"
                            : "a Content-Length that is not a number";
        return -1;
    }
    // The body is still read off the input and dropped, so that the next call starts at a header
    // and not inside this message.
    if ((size_t)length > MESSAGE_MAX) {
        for (long i = 0; i < length && getchar() != EOF; i++) {
        }
        body = "a message of " + std::to_string(length) + " bytes, more than a server takes";
        return -1;
    }
    body.resize(length);
    size_t got = fread(body.data(), 1, length, stdin);
    if (got < (size_t)length) return 0; // the client went away mid-message
    return 1;
}

static json range(const std::string &text, const place &p) {
    lspos a = tolsp(text, p.line, p.col, utf8);
    lspos b = tolsp(text, p.endline, p.endcol + 1, utf8);
    if (p.line == 0) a = b = {0, 0};
    return {{"start", {{"line", a.line}, {"character", a.character}}},
            {"end", {{"line", b.line}, {"character", b.character}}}};
}

// The file name that analyse compiles the text under, from the part of the uri after the last
// slash: ".../my%20prog.src" gives "my prog.src".
static std::string basename(const std::string &uri) {
    size_t s = uri.find_last_of('/');
    std::string n = s == std::string::npos ? uri : uri.substr(s + 1);
    // A name the file system takes: percent escapes decoded, nothing that leaves the folder.
    std::string d;
    for (size_t i = 0; i < n.size(); i++) {
        // An escape needs two hex digits after the percent sign; a percent sign without them is
        // kept as it stands.
        if (n[i] == '%' && i + 2 < n.size() && isxdigit((unsigned char)n[i + 1]) &&
            isxdigit((unsigned char)n[i + 2])) {
            d += (char)strtol(n.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else
            d += n[i];
    }
    // Tested after decoding, since "%2F" only becomes a slash and "%00" a null byte in the loop
    // above. Such names, the empty one and the two dot names are replaced by a fixed name.
    if (d.empty() || d == "." || d == ".." || d.find('/') != std::string::npos ||
        d.find('\0') != std::string::npos)
        d = "source.src";
    return d;
}

// Sends the whole list each time, even an empty one: the client replaces what it showed before, so
// an empty list clears errors that are gone.
static void publish(const std::string &uri, const document &d) {
    json list = json::array();
    for (const diagnostic &x : d.now.diags)
        list.push_back({{"range", range(d.text, x.at)},
                        {"severity", x.severity},
                        {"source", "compile"},
                        {"message", x.message}});
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", list}}}});
}

static void update(const std::string &uri, document &d) {
    d.now = analyse(d.name, d.text);
    // A text that does not compile leaves good alone, so hover and definition go on working while
    // the user is in the middle of an edit.
    if (d.now.compiled) d.good = d.now;
    publish(uri, d);
}

// A request's failure that the client is told of.
struct refusal {
    int code;
    std::string message;
};

// Checks before indexing, because operator[] on a const json with a missing key is undefined. The
// result refers into p and lives no longer than it does.
static const json &need(const json &p, const char *key) {
    if (!p.is_object() || !p.contains(key))
        throw refusal{INVALID_PARAMS, std::string("missing '") + key + "'"};
    return p[key];
}

static std::string needstring(const json &p, const char *key) {
    const json &v = need(p, key);
    if (!v.is_string()) throw refusal{INVALID_PARAMS, std::string("'") + key + "' is not a string"};
    return v.get<std::string>();
}

static document &docof(const json &params) {
    std::string uri = needstring(need(params, "textDocument"), "uri");
    auto it = docs.find(uri);
    if (it == docs.end()) throw refusal{INVALID_PARAMS, "no open document " + uri};
    return it->second;
}

// The analysis questions are asked of: this text's when it compiled, else the last good one
// (its names and code still say what the program was).
static const analysis &best(const document &d) { return d.now.compiled ? d.now : d.good; }

// Turns the request's position into the compiler's line and column, or throws a refusal.
static void positionof(const json &params, const document &d, int *line, int *col) {
    const json &p = need(params, "position");
    const json &l = need(p, "line"), &c = need(p, "character");
    if (!l.is_number_integer() || !c.is_number_integer() || l.get<long>() < 0 || c.get<long>() < 0)
        throw refusal{INVALID_PARAMS, "a position's line and character are whole numbers from 0"};
    long ln = l.get<long>(), ch = c.get<long>();
    // The line is checked first, so the casts to int in the second test are of a number within the
    // document. The character may equal the line's length, which is the cursor after its last
    // character: for "ab" 0, 1 and 2 pass and 3 is refused.
    if (ln >= linecount(d.text) ||
        ch > (long)tolsp(d.text, (int)ln + 1, (int)lineof(d.text, (int)ln + 1).size() + 1, utf8)
                 .character)
        throw refusal{INVALID_PARAMS, "position " + std::to_string(ln) + ":" + std::to_string(ch) +
                                          " is past the end of the document"};
    fromlsp(d.text, {(int)ln, (int)ch}, utf8, line, col);
}

static json initialize(const json &params) {
    // UTF-8 positions when the client offers them; UTF-16, the protocol's default, otherwise.
    utf8 = false;
    if (params.is_object() && params.contains("capabilities")) {
        const json &c = params["capabilities"];
        // contains() is false on a value that is not an object, so oddly shaped capabilities fall
        // back to UTF-16 and throw nothing.
        if (c.contains("general") && c["general"].contains("positionEncodings") &&
            c["general"]["positionEncodings"].is_array())
            for (const json &e : c["general"]["positionEncodings"])
                if (e == "utf-8") utf8 = true;
    }
    // Clients read a token's type as an index into tokenTypes and its modifiers as bits by
    // position in tokenModifiers, so both lists must keep the order of the st and sm enums in
    // features.h.
    json legend = {
        {"tokenTypes",
         {"function", "variable", "parameter", "keyword", "number", "string", "operator"}},
        {"tokenModifiers", {"declaration", "global"}}};
    // The 1 in textDocumentSync asks for the full text on each change; didChange below depends on
    // it.
    return {{"capabilities",
             {{"positionEncoding", utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"documentSymbolProvider", true},
              {"foldingRangeProvider", true},
              {"semanticTokensProvider", {{"legend", legend}, {"full", true}}}}},
            {"serverInfo", {{"name", "stacklsp"}, {"version", STACKTOOLS_VERSION}}}};
}

// Calls itself for the children, and leaves the key out when there are none. The text is the one
// the outline's analysis was made from.
static json outlinejson(const std::string &text, const outline &o) {
    json j = {{"name", o.name},
              {"kind", o.kind},
              {"range", range(text, o.range)},
              {"selectionRange", range(text, o.select)}};
    if (!o.children.empty()) {
        j["children"] = json::array();
        for (const outline &c : o.children)
            j["children"].push_back(outlinejson(text, c));
    }
    return j;
}

// The semantic tokens, five numbers each relative to the one before; a token over several
// lines (a string with line breaks) is one per line.
static json semantic(const document &d) {
    json data = json::array();
    // Line and character of the previous entry, from 0. Tokens at 0:4 and 0:10 give deltas 0,4 and
    // 0,6; one at 2:1 after them gives 2,1, as the character is relative only within the same
    // line. This needs colours() to deliver source order.
    int pl = 0, pc = 0;
    // Uses now even when the compile failed, because the colours must fit the text on the screen
    // and not an older one.
    for (const colour &c : colours(d.now)) {
        for (int line = c.at.line; line <= c.at.endline; line++) {
            // The first line starts at the token's column and later ones at column 1; each line
            // but the last runs to its end.
            int from = line == c.at.line ? c.at.col : 1;
            int to = line == c.at.endline ? c.at.endcol : (int)lineof(d.text, line).size();
            // An empty line inside a string has size 0, so to is below from and there is nothing
            // to colour; pl and pc stay at the last entry sent.
            if (to < from) continue;
            lspos a = tolsp(d.text, line, from, utf8), b = tolsp(d.text, line, to + 1, utf8);
            data.push_back(a.line - pl);
            data.push_back(a.line == pl ? a.character - pc : a.character);
            data.push_back(b.character - a.character);
            data.push_back(c.type);
            data.push_back(c.mods);
            pl = a.line;
            pc = a.character;
        }
    }
    return {{"data", data}};
}

static json location(const std::string &uri, const std::string &text, const place &p) {
    return {{"uri", uri}, {"range", range(text, p)}};
}

// handle: one request (id set) or notification; the answer to a request, or throws refusal.
static json handle(const std::string &method, const json &params, bool request) {
    if (method == "textDocument/didOpen") {
        const json &td = need(params, "textDocument");
        std::string uri = needstring(td, "uri");
        document &d = docs[uri];
        // Opening a uri again starts afresh, so no good analysis of the earlier text remains.
        d = document{};
        d.name = basename(uri);
        d.text = needstring(td, "text");
        update(uri, d);
        return nullptr;
    }
    if (method == "textDocument/didChange") {
        document &d = docof(params);
        const json &changes = need(params, "contentChanges");
        if (!changes.is_array()) throw refusal{INVALID_PARAMS, "'contentChanges' is not a list"};
        // Each entry replaces the text completely, so the last one stands, and the compile runs
        // once after the loop.
        for (const json &c : changes)
            d.text = needstring(c, "text"); // whole texts: the server asked for no ranges
        update(needstring(params["textDocument"], "uri"), d);
        return nullptr;
    }
    if (method == "textDocument/didClose") {
        std::string uri = needstring(need(params, "textDocument"), "uri");
        // The empty list that follows makes the client drop the diagnostics it still shows for the
        // closed document.
        docs.erase(uri);
        send({{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
        return nullptr;
    }
    if (method == "textDocument/didSave" || method == "initialized" || method.rfind("$/", 0) == 0)
        return nullptr;
    if (method == "textDocument/hover") {
        document &d = docof(params);
        int line, col;
        positionof(params, d, &line, &col);
        std::string h = hovertext(best(d), line, col);
        if (h.empty()) return nullptr;
        return {{"contents", {{"kind", "markdown"}, {"value", h}}}};
    }
    if (method == "textDocument/definition" || method == "textDocument/references") {
        document &d = docof(params);
        int line, col;
        positionof(params, d, &line, &col);
        // The token, the symbol and the places found from it must all come from this one analysis,
        // since symbols hold indexes into its lists.
        const analysis &a = best(d);
        const token *t = tokenat(a, line, col);
        // Indexing directly is fine here because docof has already checked both keys.
        std::string uri = params["textDocument"]["uri"];
        if (!t) return method == "textDocument/definition" ? json(nullptr) : json::array();
        symbol s = resolve(a, *t);
        if (method == "textDocument/definition") {
            place p;
            if (!definition(a, s, &p)) return nullptr;
            return location(uri, a.text, p);
        }
        // includeDeclaration counts as false when absent; value() throws on one of another type,
        // and main answers that as malformed parameters.
        bool withdecl = params.contains("context") && params["context"].is_object() &&
                        params["context"].value("includeDeclaration", false);
        json r = json::array();
        for (const place &p : references(a, s, withdecl))
            r.push_back(location(uri, a.text, p));
        return r;
    }
    if (method == "textDocument/documentSymbol") {
        document &d = docof(params);
        const analysis &a = best(d);
        json r = json::array();
        for (const outline &o : outlines(a))
            r.push_back(outlinejson(a.text, o));
        return r;
    }
    if (method == "textDocument/semanticTokens/full") return semantic(docof(params));
    if (method == "textDocument/foldingRange") {
        document &d = docof(params);
        json r = json::array();
        for (auto [from, to] : folds(d.now))
            r.push_back({{"startLine", from - 1}, {"endLine", to - 1}});
        return r;
    }
    // A request must be answered, so an unknown one is refused; an unknown notification is
    // ignored.
    if (request) throw refusal{METHOD_NOT_FOUND, "unknown method '" + method + "'"};
    return nullptr;
}

} // namespace lsp

using namespace lsp;

// Goes to standard output for --help and to standard error after an unknown argument.
static const char helptext[] =
    "usage: stacklsp\n"
    "       stacklsp --help | --version\n"
    "A language server for the stacktools language: it speaks the Language Server Protocol\n"
    "over standard input and output, as an editor starts it, and compiles each document in\n"
    "a scratch folder of its own, never beside the file.\n";

// Reads one message at a time and finishes it before the next, so handlers need no locking.
// Lifecycle messages are dealt with here and the others go to handle. The exit status is 0 only
// when shutdown came before the end, and 2 for a wrong command line.
int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(helptext, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs("stacklsp (stacktools) " STACKTOOLS_VERSION "\n", stdout);
        return 0;
    }
    if (argc > 1) {
        fprintf(stderr, "stacklsp: unknown argument '%s'\n%s", argv[1], helptext);
        return 2;
    }
    // Writing to a client that is gone then fails in send, which exits with status 1, where the
    // signal would kill the process.
    signal(SIGPIPE, SIG_IGN);
    for (std::string body;;) {
        int r = readmessage(body);
        if (r == 0) return lifecycle == 2 ? 0 : 1; // the client went away
        if (r < 0) {
            fail(nullptr, PARSE_ERROR, body);
            continue;
        }
        // With exceptions turned off, bad JSON yields a discarded value, which is tested next.
        json m = json::parse(body, nullptr, false);
        if (m.is_discarded()) {
            fail(nullptr, PARSE_ERROR, "a message that is not JSON");
            continue;
        }
        if (!m.is_object() || !m.contains("method") || !m["method"].is_string()) {
            // A response to a request of ours: the server sends none, so there is none.
            if (m.is_object() && m.contains("id") && (m.contains("result") || m.contains("error")))
                continue;
            fail(m.is_object() && m.contains("id") ? m["id"] : json(nullptr), INVALID_REQUEST,
                 "a message without a method");
            continue;
        }
        std::string method = m["method"];
        // The presence of an id is what sets a request, which must get one answer, apart from a
        // notification, which gets none.
        bool request = m.contains("id");
        json id = request ? m["id"] : json(nullptr);
        if (request && !id.is_string() && !id.is_number_integer()) {
            fail(nullptr, INVALID_REQUEST, "a request's id is a number or a string");
            continue;
        }
        json params = m.contains("params") ? m["params"] : json::object();
        // Comes before the lifecycle checks, so that exit works in every state.
        if (method == "exit") return lifecycle == 2 ? 0 : 1;
        if (method == "initialize") {
            if (!request) continue;
            if (lifecycle != 0) {
                fail(id, INVALID_REQUEST, "initialize was sent already");
                continue;
            }
            lifecycle = 1;
            reply(id, initialize(params));
            continue;
        }
        // Before initialize the position encoding is not agreed, so no document message may reach
        // handle.
        if (lifecycle == 0) {
            if (request)
                fail(id, NOT_INITIALIZED,
                     "the server is not initialized yet: send initialize first");
            continue;
        }
        if (lifecycle == 2) {
            if (request) fail(id, INVALID_REQUEST, "the server is shut down: only exit is taken");
            continue;
        }
        if (method == "shutdown") {
            lifecycle = 2;
            reply(id, nullptr);
            continue;
        }
        try {
            json r = handle(method, params, request);
            if (request) reply(id, r);
        } catch (const refusal &e) {
            // A notification has no id to answer to, so its failure is shown as a log message
            // instead, where type 1 means an error.
            if (request)
                fail(id, e.code, e.message);
            else
                send({{"jsonrpc", "2.0"},
                      {"method", "window/logMessage"},
                      {"params", {{"type", 1}, {"message", method + ": " + e.message}}}});
        } catch (const json::exception &e) {
            if (request) fail(id, INVALID_PARAMS, std::string("malformed parameters: ") + e.what());
        }
    }
}
