// genbench: source programs of nearly 10000 bytes for the compile benchmark, each written
// twice, in the language (NAME.src) and as a Lua program of the same size and shape
// (NAME.lua). `genbench DIR` writes funcs, exprs and listing.
#include <cstdio>
#include <string>

// Generates three benchmark programs in memory and writes each to disk in two languages. Each
// generator builds numbered functions in a loop, growing both texts of a pair in step, until the
// next function would pass the size limit; it then adds a main part that calls one function and
// returns the pair, which goes straight to the writer. The output depends on no input but the
// directory, so every run gives the same programs.
struct pair {
    std::string src, lua;
};

// Upper bound in bytes for the src text; the Lua text is not measured, it just gets the same
// functions.
static const size_t LIMIT = 9800;

static void save(const std::string &dir, const char *name, const pair &p) {
    // Pass 0 writes the src text, pass 1 the Lua text. fopen creates no directories, so dir must
    // exist already.
    for (int k = 0; k < 2; k++) {
        std::string path = dir + "/" + name + (k ? ".lua" : ".src");
        FILE *f = fopen(path.c_str(), "w");
        fputs((k ? p.lua : p.src).c_str(), f);
        fclose(f);
    }
}

// Many small functions that call their neighbours.
static pair funcs() {
    pair p;
    for (int i = 0;; i++) {
        std::string n = "f" + std::to_string(i);
        std::string s = n + "(a, b)\n  x = a * 2 + b\n  if (x > 10)\n    x = x - 10\n";
        std::string l = "function " + n +
                        "(a, b)\n  local x = a * 2 + b\n  if x > 10 then\n    x = x - 10\n  end\n";
        // Each function calls the one before it, so f0 has to end the chain with a plain return.
        if (i > 0) {
            s += "  return f" + std::to_string(i - 1) + "(x, b)\n";
            l += "  return f" + std::to_string(i - 1) + "(x, b)\nend\n";
        } else {
            s += "  return x\n";
            l += "  return x\nend\n";
        }
        // The 40 bytes held back leave room for the main part. The function that does not fit is
        // dropped whole, so the last one kept is i - 1, and calling it runs the whole chain.
        if (p.src.size() + s.size() > LIMIT - 40) {
            p.src += "main()\n  print(f" + std::to_string(i - 1) + "(1, 2))\n";
            p.lua += "print(f" + std::to_string(i - 1) + "(1, 2))\n";
            return p;
        }
        p.src += s;
        p.lua += l;
    }
}

// Few functions, each statement one deep expression.
static pair exprs() {
    pair p;
    const char *v = "abcde";
    for (int i = 0;; i++) {
        std::string s = "g" + std::to_string(i) + "(a, b, c, d, e)\n", l;
        // The first statement assigns y but reads x, so Lua needs x set beforehand.
        l = "function g" + std::to_string(i) + "(a, b, c, d, e)\n  local x, y = 0, 0\n";
        std::string body;
        for (int k = 0; k < 8; k++) {
            std::string e = std::string(1, v[k % 5]);
            // Each turn wraps e one level deeper: for k = 0, "a" becomes "(a + a - 0)", then "((a
            // + a - 0) * b - 1)".
            for (int d = 0; d < 6; d++)
                e = "(" + e + (d % 2 ? " * " : " + ") + v[(k + d) % 5] + " - " +
                    std::to_string(d + k) + ")";
            body += std::string("  ") + (k % 2 ? "x" : "y") + " = " + e + " / (x + 1)\n";
        }
        s += body + "  return x + y\n";
        l += body + "  return x + y\nend\n";
        if (p.src.size() + s.size() > LIMIT - 40) {
            p.src += "main()\n  print(g0(1, 2, 3, 4, 5))\n";
            p.lua += "print(g0(1, 2, 3, 4, 5))\n";
            return p;
        }
        p.src += s;
        p.lua += l;
    }
}

// Long listings: loops and conditions with many short statements, close to the code limit.
static pair listing() {
    pair p;
    for (int i = 0;; i++) {
        std::string n = "h" + std::to_string(i);
        std::string s = n + "(n)\n  i = 0\n  s = 0\n  while (i < n)\n";
        std::string l = "function " + n + "(n)\n  local i, s, t = 0, 0, 0\n  while i < n do\n";
        for (int k = 0; k < 6; k++) {
            // This line is valid in both languages; the if below is not, since Lua needs then and
            // end.
            std::string st = "    s = s + i * " + std::to_string(k + 1) + "\n";
            s += st;
            l += st;
            s += "    if (s > 1000)\n      s = s - 1000\n";
            l += "    if s > 1000 then\n      s = s - 1000\n    end\n";
        }
        // Dedenting closes the loop here, where Lua takes an end of its own.
        s += "    i = i + 1\n  return s\n";
        l += "    i = i + 1\n  end\n  return s\nend\n";
        if (p.src.size() + s.size() > LIMIT - 40) {
            p.src += "main()\n  print(h0(10))\n";
            p.lua += "print(h0(10))\n";
            return p;
        }
        p.src += s;
        p.lua += l;
    }
}

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    save(dir, "funcs", funcs());
    save(dir, "exprs", exprs());
    save(dir, "listing", listing());
    return 0;
}
