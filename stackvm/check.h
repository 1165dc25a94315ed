// The checking machine (stackvm --check): where each word came from. Every word of data
// memory, the stacks included, has a tag beside it that names the object an address in it
// was made from, or 0 for a number; the tagged loop (tagged.cpp, stackvm/tags.h) carries the
// tags along with the words and refuses a load, store or string print whose address is not
// inside a live object that its tag names.
#pragma once

#include "stackvm/machine.h"
#include "stackvm/map.h"

#include <cstdint>
#include <vector>

// What an object is: a global's word (a scalar, or an array's own word), a global array's
// block of elements, a string literal with its 0, or the word of a local in one call's frame.
enum : int32_t { okNONE = 0, okGLOBAL, okARRAY, okSTRING, okLOCAL };

// An object. An address tagged with it is good from base to base + size - 1 while the
// object lives: live is size, or 0 once the frame of a local has returned, so that one
// comparison checks both (a number's object, 0, has size 0 and is never good).
struct checkobject {
    int32_t base, size, live;
    int32_t kind;
    int32_t from;   // okGLOBAL, okARRAY: its symbol's index; okLOCAL: the address of its ref word
    int32_t next;   // okLOCAL: the next local object of the same frame; free: the next free one
    int32_t listed; // okLOCAL: in its frame's list, found again by the frame's next ref there
};

struct checkstate {
    std::vector<uint32_t> tag;       // by data address, two words more for a push at the top
    std::vector<checkobject> obj;    // obj[0] stands for the numbers
    int32_t nstatic;                 // objects 1 to nstatic: the globals, arrays and strings
    int32_t freeobj;                 // first free local object, 0 for none
    int32_t sweepat;                 // objects held when the next sweep is due
    int32_t litobj[CODE_MAX + 2];    // the object a `lit` word's value is the address of, or 0
    int32_t framehead[CALL_MAX + 1]; // the local objects of the frame each call record made
    int32_t framemax;                // the highest record with a list since the run began
};
extern checkstate chk;

// startcheck: the tags of a fresh run of the loaded program (start, with options.checking):
// every word a number but the arrays' own words, which hold their blocks' addresses; the
// objects of the globals, arrays and strings; the object of each `lit` word's value (the
// address of a global's word or of a string's first character, else none).
void startcheck();

// reflocal: the object of the local word at address a of the running frame, which the word
// at refpc names; the same object for every ref of that word while the frame lives. ctop
// is the running process's innermost call record (0: none, the frame it shares) and sp its
// stack pointer, for a sweep of the objects nothing points at any more.
uint32_t reflocal(int32_t a, int32_t refpc, int ctop, int32_t sp);
// endframe: the frame of call record r has returned: its local objects are dead.
void endframe(int r);
// reuseframe: record r, taken by a new call, still lists the objects of a frame whose call
// never returned (its process ended inside it): they stay alive, out of any list.
void reuseframe(int r);

// checkmap: a map the refusals name things by when no map is in use (vmsetmap: the page
// shows places itself, and keeps the machine's trace and errors without them).
extern sourcemap checkmap;

// refusal: the error of a refused access at pc, in the learner's terms: to address a, made
// from the base b (tag bt) and an index (tag it); a string print (str) has only the base.
// A number's message names the variable the failing word reads through, by the map.
const char *refusal(int32_t pc, int64_t a, int32_t b, uint32_t bt, uint32_t it, bool str);
// stringcheck: the error of printing the string at address a with tag g (service 6), or
// nullptr when its words up to its 0 lie inside the object.
const char *stringcheck(int32_t pc, int64_t a, uint32_t g);
