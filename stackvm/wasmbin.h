// WebAssembly's binary encoding, as far as the page's translator uses it: the numbers of its
// instructions, types and sections, by the names of its text format, and a writer of
// bytes, LEB128 numbers, names, sections (begun and ended by name, the size fixed at the
// end) and a function's instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The instructions; then the block type of no value, the value types and a function type's
// tag.
// clang-format off
enum : int {
    wBLOCK = 0x02, wLOOP = 0x03, wIF = 0x04, wELSE = 0x05, wEND = 0x0b, wBR = 0x0c, wBRIF = 0x0d,
    wBRTABLE = 0x0e, wCALLINDIRECT = 0x11, wSELECT = 0x1b,
    wLOCALGET = 0x20, wLOCALSET = 0x21, wLOCALTEE = 0x22,
    wI32LOAD = 0x28, wI32LOAD8U = 0x2d, wI64LOAD = 0x29, wI32STORE = 0x36, wI64STORE = 0x37, wI32STORE8 = 0x3a,
    wI32CONST = 0x41, wI64CONST = 0x42,
    wI32EQZ = 0x45, wI32EQ = 0x46, wI32NE = 0x47, wI32LTS = 0x48, wI32LTU = 0x49, wI32GTS = 0x4a,
    wI32GTU = 0x4b, wI32LES = 0x4c, wI32GES = 0x4e, wI32GEU = 0x4f, wI64GEU = 0x5a,
    wI32ADD = 0x6a, wI32SUB = 0x6b, wI32MUL = 0x6c, wI32DIVS = 0x6d, wI32REMS = 0x6f,
    wI32AND = 0x71, wI32OR = 0x72, wI32XOR = 0x73, wI32SHL = 0x74, wI32SHRS = 0x75,
    wI64ADD = 0x7c, wI32WRAPI64 = 0xa7, wI64EXTENDI32S = 0xac, wPREFIX = 0xfc, wMEMFILL = 11,
    wVOID = 0x40, wTI32 = 0x7f, wTI64 = 0x7e, wFUNC = 0x60, wFUNCREF = 0x70,
};
// clang-format on

// A module's sections, by their ids.
enum wsection : int {
    secTYPE = 1,
    secIMPORT = 2,
    secFUNCTION = 3,
    secEXPORT = 7,
    secCODE = 10,
};

// wbytes: bytes written in order, the module's or a function body's.
struct wbytes {
    std::vector<uint8_t> bin;

    void byte(int x) { bin.push_back((uint8_t)x); }
    void uleb(uint64_t v) {
        do {
            uint8_t c = v & 127;
            v >>= 7;
            byte(v ? c | 128 : c);
        } while (v);
    }
    void sleb(int64_t v) {
        for (;;) {
            uint8_t c = v & 127;
            v >>= 7;
            bool done = (v == 0 && !(c & 64)) || (v == -1 && (c & 64));
            byte(done ? c : c | 128);
            if (done) return;
        }
    }
    void name(const char *s) {
        size_t n = 0;
        while (s[n])
            n++;
        uleb(n);
        bin.insert(bin.end(), s, s + n);
    }
    void append(const std::vector<uint8_t> &more) {
        bin.insert(bin.end(), more.begin(), more.end());
    }

    // begin: a section's id; its content follows, up to end(begin's result), which puts the
    // content's size, as the encoding has it, between the id and the content.
    size_t begin(wsection id) {
        byte(id);
        return bin.size();
    }
    void end(size_t at) {
        wbytes n;
        n.uleb(bin.size() - at);
        bin.insert(bin.begin() + (std::ptrdiff_t)at, n.bin.begin(), n.bin.end());
    }

    // A function's instructions.
    void op(int o) { byte(o); }
    void i32(int64_t v) {
        op(wI32CONST);
        sleb((int32_t)v);
    }
    void get(int l) {
        op(wLOCALGET);
        uleb(l);
    }
    void set(int l) {
        op(wLOCALSET);
        uleb(l);
    }
    void tee(int l) {
        op(wLOCALTEE);
        uleb(l);
    }
    void mem(int o, uint32_t offset, int align = 2) {
        op(o);
        uleb(align);
        uleb(offset);
    }
    void load(uint32_t offset = 0) { mem(wI32LOAD, offset); }
    void store(uint32_t offset = 0) { mem(wI32STORE, offset); }
    void br(int o, int depth) {
        op(o);
        uleb(depth);
    }
};
