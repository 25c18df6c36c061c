// The event engine's evaluator on seeded random numeric expressions (integers
// and doubles, every operator, unary minus and groups; expression trees of
// depth 1 to 8), beside a plain interpreter written for this benchmark (one
// switch over the token heads, the same precedence, a local stack of integers
// and doubles) on the same token bytes, and beside Lua 5.4 running the same
// expressions (each compiled once into a Lua function with the same value
// rules, called once per evaluation). The results of all three are checked
// equal before anything is timed.
//
// events/expressions: the three run in alternation, in a shuffled order each
// round, each timed by the thread's processor time. Counters: expressions per
// second of each, engine_vs_plain and
// engine_vs_lua (the engine's time over the other's; goals <= 1.5 and <= 1),
// heap_growth (bytes the heap grew over the engine's runs) and temp_strings
// (strings the engine pooled): both 0 when evaluation allocates nothing.
//
// events/frame: a frame written with the application writer, 200 groups over
// 100 active objects in four object infos, each group "x of its list below
// an expression (common condition -17) -> x := an expression of x and of
// another list's x (common action 2)", run for 1,000 ticks by the real
// engine (the frame started the real way, each tick the engine's pass over
// the main list), by a plain interpreter written for the benchmark (one
// switch over (type, number) for those routines, the same program bytes, a
// vector of {x, y} and index lists as selections; its expressions decoded
// once, when it takes the program, into postfix steps, as the engine decodes
// them once; the same interpreter walking the tokens at every evaluation is
// run too, as a second line of figures), by a Lua 5.4 script
// with the same rules (the objects as Lua tables, the selections as index
// lists, loaded once and called once per tick) and by the floor, a walk of
// the engine's own records (RecordWalk: the object list, the object-info
// records, the selection chains and links, x and the placement's flags,
// the other list stepped each pass) doing for each group the least the
// rules need, with the decoding interpreter's value work; it walks the
// engine's frame itself between the engine's runs. The condition's value
// names no object of the tested list, so every side works it once per walk
// of the list (the engine finds that from the tokens; the plain interpreter
// and the record walk mark such conditions when they take the program; the
// script holds it in a local): each side does the same work, written as
// well as it allows. Before
// timing, what the events did is checked equal tick by tick: every action
// run (the object and the value it set, in order) and every object's place
// after each tick, by all four; and the record walk beside the decoding
// interpreter (every object's x after each tick) and against the engine's
// ticks (every object's x and each object info's selection: stamp, head,
// count and chain), before timing and again after it: a failing check fails
// the benchmark, with no ratio. Counters: events (groups evaluated) per
// second of each, engine_vs_plain (against the decoding interpreter),
// engine_vs_record_walk and engine_vs_lua (goals <= 1.5, <= 1.2 and <= 1),
// record_walk_vs_plain, engine_vs_walker (against the one walking the
// tokens), heap_growth and temp_strings of the engine's ticks (both 0).
//
// events/frame_real, the goals' line: the same frame as an application's
// tick holds it, the 200 groups and one more, "always -> add 1 to global
// value 0": a routine of the engine's other than the x comparisons and
// moves, as a frame's counters and scores are. Every side does that group
// too (the plain interpreters its case of the switch, the script a table's
// entry, the floor the value record the engine keeps), and the checks
// compare the global value after every tick. events/frame, the 200 groups
// alone, stays as a second line.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "platform/base/time.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/events/events.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_routines.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;

constexpr int kPerDepth = 64;
constexpr int kDepths = 8;
constexpr int32_t kIntMin = static_cast<int32_t>(0x80000000u);

// --- expressions: a tree, its token bytes, its Lua source ---

struct Node {
    enum Kind { kInt, kDouble, kBinary, kNegate } kind;
    int32_t i = 0;
    double d = 0;
    int op = 0;              // 2 to 18
    int a = -1, b = -1;      // children
    bool isDouble = false;   // its value's type
};

struct Expression {
    std::vector<Node> nodes;
    int root = -1;
    std::vector<uint8_t> parameter;   // size, code 22, s16, tokens, end word
    std::string lua;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    int Tree(Expression& e, int depth) {
        if (depth <= 1 || Chance(0.15)) return Leaf(e);
        if (Chance(0.12)) {
            const int child = Tree(e, depth - 1);
            Node n{Node::kNegate};
            n.a = child;
            n.isDouble = e.nodes[static_cast<size_t>(child)].isDouble;
            e.nodes.push_back(n);
            return static_cast<int>(e.nodes.size()) - 1;
        }
        Node n{Node::kBinary};
        n.op = 2 * static_cast<int>(Pick(1, 9));
        const bool leftDeep = Chance(0.5);
        n.a = Tree(e, leftDeep ? depth - 1 : static_cast<int>(Pick(1, static_cast<uint32_t>(depth - 1))));
        n.b = Tree(e, leftDeep ? static_cast<int>(Pick(1, static_cast<uint32_t>(depth - 1))) : depth - 1);
        const bool anyDouble = e.nodes[static_cast<size_t>(n.a)].isDouble || e.nodes[static_cast<size_t>(n.b)].isDouble;
        n.isDouble = n.op == 12 || (n.op < 12 && anyDouble);
        e.nodes.push_back(n);
        return static_cast<int>(e.nodes.size()) - 1;
    }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    uint32_t Pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random_); }
    int Leaf(Expression& e) {
        Node n{Node::kInt};
        if (Chance(0.35)) {
            n.kind = Node::kDouble;
            n.isDouble = true;
            n.d = std::uniform_real_distribution<double>(-50, 50)(random_);
            if (Chance(0.1)) n.d = 0.0;
        } else {
            n.i = static_cast<int32_t>(Pick(0, 40)) - 20;
            if (Chance(0.05)) n.i = Chance(0.5) ? kIntMin : 0x7FFFFFFF;
        }
        e.nodes.push_back(n);
        return static_cast<int>(e.nodes.size()) - 1;
    }
    std::mt19937 random_;
};

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Token(std::vector<uint8_t>& out, int type, int number, const void* data = nullptr, size_t size = 0) {
    Put16(out, type);
    Put16(out, number);
    Put16(out, static_cast<int>(6 + size));
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The tokens of a node: a group only where the precedence (a higher operator
// binds tighter; equal ones from the left) would read the tree otherwise.
void Tokens(const Expression& e, int at, std::vector<uint8_t>& out) {
    const Node& n = e.nodes[static_cast<size_t>(at)];
    auto grouped = [&](int child, bool group) {
        if (group) Token(out, 0, 34);
        Tokens(e, child, out);
        if (group) Token(out, 0, 36);
    };
    switch (n.kind) {
    case Node::kInt: Token(out, -1, 0, &n.i, 4); return;
    case Node::kDouble: Token(out, -1, 23, &n.d, 8); return;
    case Node::kNegate:
        Token(out, 0, 4);
        grouped(n.a, e.nodes[static_cast<size_t>(n.a)].kind == Node::kBinary);
        return;
    case Node::kBinary: {
        const Node& l = e.nodes[static_cast<size_t>(n.a)];
        const Node& r = e.nodes[static_cast<size_t>(n.b)];
        grouped(n.a, l.kind == Node::kBinary && l.op < n.op);
        Token(out, 0, n.op);
        grouped(n.b, r.kind == Node::kBinary && r.op <= n.op);
        return;
    }
    }
}

std::string LuaNumber(const Node& n) {
    char buffer[48];
    if (n.kind == Node::kInt) {
        std::snprintf(buffer, sizeof buffer, "(%d)", n.i);
    } else {
        std::snprintf(buffer, sizeof buffer, "(%a)", n.d);
    }
    return buffer;
}

// Lua of a node, with the engine's value rules: integers wrap at 32 bits,
// division and remainder by zero give 0, doubles given to the bitwise
// operators are truncated (NaN, infinities and values outside 32 bits: the
// lowest integer).
std::string Call(const char* name, const std::string& a, const std::string& b) {
    std::string s = name;
    s += '(';
    s += a;
    s += ", ";
    s += b;
    s += ')';
    return s;
}
std::string Infix(const std::string& a, const char* op, const std::string& b) {
    std::string s = "(";
    s += a;
    s += op;
    s += b;
    s += ')';
    return s;
}

// An integer wrapped to 32 bits, inline.
std::string Wrapped(const std::string& x) {
    std::string s = "(((";
    s += x;
    s += " + 0x80000000) & 0xFFFFFFFF) - 0x80000000)";
    return s;
}

std::string Lua(const Expression& e, int at) {
    const Node& n = e.nodes[static_cast<size_t>(at)];
    switch (n.kind) {
    case Node::kInt:
    case Node::kDouble: return LuaNumber(n);
    case Node::kNegate: {
        std::string s = "(-";
        s += Lua(e, n.a);
        s += ')';
        return n.isDouble ? s : Wrapped(s);
    }
    case Node::kBinary: break;
    }
    const std::string a = Lua(e, n.a), b = Lua(e, n.b);
    const bool dbl = n.isDouble;
    switch (n.op) {
    case 2: return dbl ? Infix(a, " + ", b) : Wrapped(Infix(a, " + ", b));
    case 4: return dbl ? Infix(a, " - ", b) : Wrapped(Infix(a, " - ", b));
    case 6: return dbl ? Infix(a, " * ", b) : Wrapped(Infix(a, " * ", b));
    case 8: return Call(dbl ? "fdiv" : "idiv", a, b);
    case 10: return Call(dbl ? "fmod0" : "imod", a, b);
    case 12: return Infix(Infix(a, " + ", "0.0"), " ^ ", b);
    case 14: return Infix(Call("toi", a, "0"), " & ", Call("toi", b, "0"));
    case 16: return Infix(Call("toi", a, "0"), " | ", Call("toi", b, "0"));
    default: return Infix(Call("toi", a, "0"), " ~ ", Call("toi", b, "0"));
    }
}

constexpr const char* kLuaHelpers = R"(
local floor, ceil, fmod, tointeger, mtype = math.floor, math.ceil, math.fmod, math.tointeger, math.type
local function wrap(x) return ((x + 0x80000000) & 0xFFFFFFFF) - 0x80000000 end
local function idiv(a, b)
  if b == 0 then return 0 end
  local q = a // b
  if q < 0 and q * b ~= a then q = q + 1 end
  return wrap(q)
end
local function imod(a, b) if b == 0 then return 0 end return fmod(a, b) end
local function fdiv(a, b) if b == 0 then return 0.0 end return a / b end
local function fmod0(a, b) if b == 0 then return 0.0 end return fmod(a + 0.0, b + 0.0) end
local function toi(x)
  if mtype(x) == "integer" then return x end
  local t = x >= 0 and floor(x) or ceil(x)
  if t ~= t or t > 2147483647 or t < -2147483648 then return -2147483648 end
  return tointeger(t)
end
)";

// --- the plain interpreter: one switch over token heads ---

struct Number {
    bool isDouble;
    int32_t i;
    double d;
};

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// An integer operator of the decoded steps (the token's number) on a and b;
// a division or remainder by 0 gives 0.
inline int32_t IntegerStep(int op, int32_t a, int32_t b) {
    switch (op) {
    case 2: return Wrap(int64_t{a} + b);
    case 4: return Wrap(int64_t{a} - b);
    case 6: return Wrap(int64_t{a} * b);
    case 8: return b == 0 ? 0 : Wrap(int64_t{a} / b);
    case 10: return b == 0 ? 0 : Wrap(int64_t{a} % b);
    case 14: return a & b;
    case 16: return a | b;
    default: return a ^ b;
    }
}
double AsDouble(const Number& n) { return n.isDouble ? n.d : n.i; }
int32_t Truncate(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return kIntMin;
    return static_cast<int32_t>(d);
}

void Apply(uint32_t op, Number& a, const Number& b) {
    const bool dbl = a.isDouble || b.isDouble;
    switch (op >> 16) {
    case 2:
        if (dbl) a = {true, 0, AsDouble(a) + AsDouble(b)};
        else a.i = Wrap(int64_t{a.i} + b.i);
        return;
    case 4:
        if (dbl) a = {true, 0, AsDouble(a) - AsDouble(b)};
        else a.i = Wrap(int64_t{a.i} - b.i);
        return;
    case 6:
        if (dbl) a = {true, 0, AsDouble(a) * AsDouble(b)};
        else a.i = Wrap(int64_t{a.i} * b.i);
        return;
    case 8:
        if (dbl) a = {true, 0, AsDouble(b) == 0 ? 0.0 : AsDouble(a) / AsDouble(b)};
        else a.i = b.i == 0 ? 0 : Wrap(int64_t{a.i} / b.i);
        return;
    case 10:
        if (dbl) a = {true, 0, AsDouble(b) == 0 ? 0.0 : std::fmod(AsDouble(a), AsDouble(b))};
        else a.i = b.i == 0 ? 0 : Wrap(int64_t{a.i} % b.i);
        return;
    case 12: a = {true, 0, std::pow(AsDouble(a), AsDouble(b))}; return;
    default: {
        const int32_t x = a.isDouble ? Truncate(a.d) : a.i;
        const int32_t y = b.isDouble ? Truncate(b.d) : b.i;
        a = {false, (op >> 16) == 14 ? x & y : (op >> 16) == 16 ? x | y : x ^ y, 0};
        return;
    }
    }
}

// The x of the object an object token designates (the frame benchmark's).
using ObjectX = int32_t (*)(const void* frame, const uint8_t* token);

struct Plain {
    Number values[kExpressionLevels];
    uint32_t ops[kExpressionLevels];
    const uint8_t* at;
    const void* frame = nullptr;
    ObjectX objectX = nullptr;

    static uint32_t Head(const uint8_t* p) { return LoadLE32(p); }
    static size_t Size(const uint8_t* p) { return LoadLE16(p + 4); }

    void Operand(int level) {
        {
            switch (Head(at)) {
            case 0x0000FFFFu: values[level] = {false, static_cast<int32_t>(LoadLE32(at + 6)), 0}; return;
            case 0x0017FFFFu: {
                double d;
                std::memcpy(&d, at + 6, 8);
                values[level] = {true, 0, d};
                return;
            }
            case 0x00040000u:   // minus: the operand after it, negated
                at += Size(at);
                Operand(level);
                if (values[level].isDouble) values[level].d = -values[level].d;
                else values[level].i = Wrap(-int64_t{values[level].i});
                return;
            case 0x00220000u:   // a group: up to its closing token
                at += Size(at);
                values[level] = Expression(level);
                return;
            case 0x000B0002u:   // x of an active object
                values[level] = {false, objectX ? objectX(frame, at) : 0, 0};
                return;
            default: values[level] = {false, 0, 0}; return;
            }
        }
    }

    Number Expression(int entry) {
        ops[entry] = 0;
        int level = entry + 1;
        Operand(level);
        at += Size(at);
        for (;;) {
            const uint32_t h = Head(at);
            if (h >= 0x20000u && h <= 0x120000u && !(h & 0x1FFFFu)) {
                if (h > ops[level - 1]) {
                    ops[level] = h;
                    at += Size(at);
                    Operand(++level);
                    at += Size(at);
                } else {
                    --level;
                    Apply(ops[level], values[level], values[level + 1]);
                }
                continue;
            }
            for (--level; level > entry; --level) Apply(ops[level], values[level], values[level + 1]);
            return values[entry + 1];
        }
    }

    Number Evaluate(const uint8_t* parameter) {
        at = parameter + 6;
        return Expression(0);
    }
};

bool Same(const ValueRecord& v, const Number& n) {
    if (n.isDouble) return v.type == kValueDouble && std::memcmp(&v.real, &n.d, sizeof n.d) == 0;
    return v.type == kValueInteger && v.integer == n.i;
}

bool SameLua(lua_State* L, const Number& n) {
    if (n.isDouble) {
        if (lua_isinteger(L, -1)) return false;
        const double d = lua_tonumber(L, -1);
        return std::memcmp(&d, &n.d, sizeof d) == 0;
    }
    return lua_isinteger(L, -1) && lua_tointeger(L, -1) == n.i;
}

struct Fixture {
    RunHeader rh{};
    ValueRecord records[kExpressionLevels]{};
    ApplicationRecord app{};
    std::vector<Expression> expressions;
    lua_State* lua = nullptr;
    std::vector<int> functions;   // registry references
    std::string failure;

    Fixture() {
        rh.eventRecords = records;
        rh.application = &app;
        app.utf16 = 1;
        Services().currentRunHeader = &rh;
        Services().currentApplication = &app;
        InstallEvents();
        Generator g(20261215);
        for (int depth = 1; depth <= kDepths; ++depth)
            for (int k = 0; k < kPerDepth; ++k) {
                Expression e;
                e.root = g.Tree(e, depth);
                std::vector<uint8_t> tokens;
                Tokens(e, e.root, tokens);
                e.parameter.resize(4);
                Put16(e.parameter, 0);
                e.parameter.insert(e.parameter.end(), tokens.begin(), tokens.end());
                e.parameter.insert(e.parameter.end(), 4, 0);
                e.parameter[0] = static_cast<uint8_t>(e.parameter.size());
                e.parameter[1] = static_cast<uint8_t>(e.parameter.size() >> 8);
                e.parameter[2] = 22;
                e.lua = std::string(kLuaHelpers) + "return function() return " + Lua(e, e.root) + " end\n";
                expressions.push_back(std::move(e));
            }
        lua = luaL_newstate();
        luaL_openlibs(lua);
        for (const Expression& e : expressions) {
            if (luaL_loadstring(lua, e.lua.c_str()) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
                failure = std::string("Lua: ") + lua_tostring(lua, -1);
                return;
            }
            functions.push_back(luaL_ref(lua, LUA_REGISTRYINDEX));
        }
        // The three agree on every expression.
        Plain plain;
        for (size_t k = 0; k < expressions.size() && failure.empty(); ++k) {
            const ValueRecord engine = *EvaluateParameterValue(expressions[k].parameter.data());
            const Number own = plain.Evaluate(expressions[k].parameter.data());
            lua_rawgeti(lua, LUA_REGISTRYINDEX, functions[k]);
            lua_call(lua, 0, 1);
            if (!Same(engine, own) || !SameLua(lua, own)) failure = "expression " + std::to_string(k) + " differs: " + expressions[k].lua;
            lua_pop(lua, 1);
        }
    }
    ~Fixture() {
        if (lua) lua_close(lua);
        ReleaseTempStrings(&rh);
        Services().currentRunHeader = nullptr;
        Services().currentApplication = nullptr;
    }
};

// The thread's processor time: other work on a loaded machine does not count.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Expressions(benchmark::State& state) {
    Fixture f;
    if (!f.failure.empty()) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
    Plain plain;
    double seconds[3] = {};
    int64_t sink = 0;
    int order[3] = {0, 1, 2};
    std::mt19937 shuffle(7);
    size_t heapGrowth = 0;
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), shuffle);
        for (int impl : order) {
            // The heap is read outside the timed part: reading it walks the
            // allocator's lists, which costs more than a round of the engine.
            const size_t heapBefore = impl == 0 ? mallinfo2().uordblks : 0;
            const double start = ThreadSeconds();
            switch (impl) {
            case 0:
                for (Expression& e : f.expressions) sink += EvaluateParameterValue(e.parameter.data())->integer;
                break;
            case 1:
                for (const Expression& e : f.expressions) sink += plain.Evaluate(e.parameter.data()).i;
                break;
            default:
                for (int ref : f.functions) {
                    lua_rawgeti(f.lua, LUA_REGISTRYINDEX, ref);
                    lua_call(f.lua, 0, 1);
                    sink += static_cast<int64_t>(lua_tonumber(f.lua, -1));
                    lua_pop(f.lua, 1);
                }
                break;
            }
            seconds[impl] += ThreadSeconds() - start;
            if (impl == 0) heapGrowth += mallinfo2().uordblks - heapBefore;
        }
    }
    benchmark::DoNotOptimize(sink);
    const double count = static_cast<double>(state.iterations()) * static_cast<double>(f.expressions.size());
    state.counters["engine_per_s"] = count / seconds[0];
    state.counters["plain_per_s"] = count / seconds[1];
    state.counters["lua_per_s"] = count / seconds[2];
    state.counters["engine_vs_plain"] = seconds[0] / seconds[1];
    state.counters["engine_vs_lua"] = seconds[0] / seconds[2];
    state.counters["heap_growth"] = static_cast<double>(heapGrowth);
    state.counters["temp_strings"] = f.rh.tempStringCount;
}
BENCHMARK(Expressions)->Name("events/expressions")->Unit(benchmark::kMillisecond);

// --- events/frame: 200 groups over 100 active objects ---
//
// Four object infos L0 to L3 of 25 active objects each. Group g works on list
// L = g mod 4 with M = L + 1 mod 4: "x of L below X(M) + 10 + g mod 50"
// (common condition -17) then "x := (X(L) + 1 + X(M) and 4) mod 800" (the
// and binds tighter than the additions; common action 2): x grows by one or
// five and wraps, so the objects stay
// inside the frame's active area and the selections keep changing. In the
// action's passes X(M) reads the object M's iteration is at, stepped one
// object a pass (the first pass M's first object, back to it after the last):
// the objects of a list lie 4 pixels apart at the start, so a side that reads
// the same object of M at every pass sets other values.

constexpr int kLists = 4, kPerList = 25, kGroups = 200, kTicks = 1000, kWrap = 800;
constexpr int kObjects = kLists * kPerList;

int32_t StartX(int slot) { return 4 * (slot % kPerList) + 16 * (slot / kPerList); }
int32_t StartY(int slot) { return 20 + 10 * (slot / kPerList); }

std::string ListName(int list) { return "L" + std::to_string(list); }

// The real tick's last group: "always" (system condition -1, polled) then
// "add 1 to global value 0" (system action 5): a routine of the engine's
// other than the x comparisons and moves, as an application's frame holds
// (a counter, a score). Its condition tests no list; its action sets no x.
constexpr int16_t kAlwaysNumber = -1, kAddToGlobalNumber = 5, kGlobalNumberCode = 50;

// The groups, their tokens written from the infix text; with `realTick`, the
// group above after them.
std::vector<quillwriters::EventGroupFields> FrameGroups(bool realTick) {
    const quillwriters::InfixObjects names = [](std::u16string_view name, int16_t* type, uint16_t* info) {
        if (name.size() != 2 || name[0] != u'L' || name[1] < u'0' || name[1] >= u'0' + kLists) return false;
        *type = 2;
        *info = static_cast<uint16_t>(name[1] - u'0');
        return true;
    };
    std::vector<quillwriters::EventGroupFields> groups;
    int16_t identifier = 1;
    for (int g = 0; g < kGroups; ++g) {
        const int list = g % kLists, other = (list + 1) % kLists;
        const std::string m = "X(\"" + ListName(other) + "\")";
        quillwriters::EventItemFields condition;
        condition.type = 2;
        condition.number = -17;
        condition.objectInfo = static_cast<uint16_t>(list);
        condition.flags = kItemPolled;
        condition.identifier = identifier++;
        quillwriters::ByteSink compared;
        compared.I16(3);   // lower
        compared.Append(quillwriters::InfixTokens(m + " + " + std::to_string(10 + g % 50), true, names));
        compared.U32(0);
        condition.parameters.push_back({23, compared.bytes()});
        quillwriters::EventItemFields action;
        action.type = 2;
        action.number = 2;
        action.objectInfo = static_cast<uint16_t>(list);
        quillwriters::ByteSink value;
        value.I16(0);
        value.Append(quillwriters::InfixTokens("(X(\"" + ListName(list) + "\") + 1 + " + m + " & 4) % " + std::to_string(kWrap),
                                            true, names));
        value.U32(0);
        action.parameters.push_back({22, value.bytes()});
        quillwriters::EventGroupFields group;
        group.conditions.push_back(condition);
        group.actions.push_back(action);
        groups.push_back(group);
    }
    if (realTick) {
        quillwriters::EventItemFields always;
        always.type = -1;
        always.number = kAlwaysNumber;
        always.flags = kItemPolled;
        always.identifier = identifier++;
        quillwriters::EventItemFields add;
        add.type = -1;
        add.number = kAddToGlobalNumber;
        add.parameters.push_back({kGlobalNumberCode, quillwriters::Bytes{0, 0}});
        quillwriters::ByteSink value;
        value.I16(0);
        value.Append(quillwriters::InfixTokens("1", true, names));
        value.U32(0);
        add.parameters.push_back({22, value.bytes()});
        quillwriters::EventGroupFields group;
        group.conditions.push_back(always);
        group.actions.push_back(add);
        groups.push_back(group);
    }
    return groups;
}

// An item's expression parameter: the first, the second of a global value's
// action (after the value's number); null when it has none.
const uint8_t* ExpressionParameterOf(const uint8_t* item, bool isCondition) {
    if (item[12] == 0) return nullptr;
    const uint8_t* parameter = item + (isCondition ? 16 : 14);
    if (static_cast<int16_t>(LoadLE16(item + 2)) == -1 && item[12] > 1) parameter += LoadLE16(parameter);
    return parameter;
}

// The application: one frame of 640 x 480 with the 100 objects and the groups.
quillwriters::Bytes FrameApplication(const std::vector<quillwriters::EventGroupFields>& groups) {
    quillwriters::AppDataWriter w;
    quillwriters::AppHeaderFields h;
    h.frameCount = 1;
    h.frameRate = 50;
    h.windowWidth = 640;
    h.windowHeight = 480;
    w.AppHeader(h);
    w.Name(u"Events");
    w.FrameWindow();
    std::vector<quillwriters::DefinitionFields> definitions;
    for (int list = 0; list < kLists; ++list) {
        quillwriters::DefinitionData d;
        d.Word(42, 0x8);
        for (size_t k = 0; k < 8; ++k) d.Word(20 + 2 * k, 0xFFFF);
        const std::string name = ListName(list);
        definitions.push_back({.handle = static_cast<uint16_t>(list), .type = 2,
                               .name = std::u16string(name.begin(), name.end()), .data = d.bytes});
    }
    quillwriters::WriteDefinitions(w, definitions);
    quillwriters::FrameWriter f = w.NewFrame();
    f.Header({640, 480, 0, 0});
    const quillwriters::LayerFields layers[] = {{u"Layer", 0x10}};
    f.Layers(layers);
    std::vector<quillwriters::FrameItemFields> items;
    for (int slot = 0; slot < kObjects; ++slot)
        items.push_back({static_cast<uint16_t>(slot + 1), static_cast<uint16_t>(slot / kPerList), StartX(slot), StartY(slot)});
    f.Items(items);
    quillwriters::EventHeaderFields header;
    for (int t = 0; t < 7; ++t) header.conditionCounts[static_cast<size_t>(t)] = 40;
    header.objectInfos = kLists;
    f.EventProgram(quillwriters::EventProgramBlock(header, groups));
    f.End();
    w.Frame(f);
    w.End();
    return w.bytes();
}

// The plain interpreter: the program bytes group by group, one switch over
// (type, number) for the condition, the action and the expression, a
// vector of {x, y} and index lists (newest object first, as the engine's
// chains run) as selections.
struct PlainFrame {
    struct Point {
        int32_t x, y;
    };
    std::vector<Point> objects;
    int32_t global = 0;   // global value 0, which the real tick's last group adds to
    std::vector<int> lists[kLists];
    std::vector<int> selection;
    const quillwriters::Bytes* program = nullptr;
    // Per group: its condition's value names no object of the tested list,
    // so one evaluation serves the whole walk.
    std::vector<uint8_t> invariant;
    int activeList = -1, activeObject = -1;
    // The place in its list of the object another list's x reads: 0 in a
    // condition, stepped one object a pass in an action's passes (every list
    // holds kPerList objects).
    int otherAt = 0;
    Plain plain;

    // The decoded form of a parameter's expression, made when the program is
    // taken: postfix steps on a small stack of integers (constants, the x of
    // a list's object, the integer operators). An expression holding anything
    // else (a double, a minus sign, the power, another token) is not decoded
    // and goes to the token walker.
    struct Step {
        enum Kind : uint8_t { kConstant, kX, kOperator } kind;
        uint8_t op;       // an operator's number
        int32_t value;    // a constant, or the list of an x
    };
    static constexpr size_t kSteps = 16;
    struct Form {
        Step steps[kSteps];
        uint8_t count = 0;   // 0: not decoded
    };
    // Per group, the forms of its items in order (first: forms[first[g]]),
    // and whether each item has an expression parameter.
    std::vector<Form> forms;
    std::vector<uint8_t> expressive;
    std::vector<size_t> first;

    PlainFrame() {
        plain.frame = this;
        plain.objectX = [](const void* frame, const uint8_t* token) {
            const auto* f = static_cast<const PlainFrame*>(frame);
            const int list = LoadLE16(token + 6);
            if (list < 0 || list >= kLists) return 0;
            const int object = list == f->activeList ? f->activeObject : f->lists[list][static_cast<size_t>(f->otherAt)];
            return f->objects[static_cast<size_t>(object)].x;
        };
        for (int slot = 0; slot < kObjects; ++slot) objects.push_back({StartX(slot), StartY(slot)});
        for (int list = 0; list < kLists; ++list)
            for (int k = kPerList - 1; k >= 0; --k) lists[list].push_back(list * kPerList + k);
        selection.reserve(kObjects);
    }
    void Reset() {
        for (int slot = 0; slot < kObjects; ++slot) objects[static_cast<size_t>(slot)] = {StartX(slot), StartY(slot)};
        global = 0;
    }

    // The postfix steps of the tokens at `at` (the precedence of Plain:
    // a higher operator binds tighter, equal ones from the left); false when
    // they hold anything the steps do not work.
    static bool Decode(const uint8_t* at, const uint8_t* end, Form& form) {
        uint8_t pending[kSteps];   // operators waiting; 0 opens a group
        size_t waiting = 0, count = 0;
        auto push = [&](Step s) {
            if (count == kSteps) return false;
            form.steps[count++] = s;
            return true;
        };
        auto token = [&] { return at + 6 <= end && LoadLE16(at + 4) >= 6 && at + LoadLE16(at + 4) <= end; };
        for (;;) {
            while (token() && LoadLE32(at) == 0x00220000u) {
                if (waiting == kSteps) return false;
                pending[waiting++] = 0;
                at += LoadLE16(at + 4);
            }
            if (!token()) return false;
            const uint32_t head = LoadLE32(at);
            if (head == 0x0000FFFFu && LoadLE16(at + 4) >= 10) {
                if (!push({Step::kConstant, 0, static_cast<int32_t>(LoadLE32(at + 6))})) return false;
            } else if (head == 0x000B0002u && LoadLE16(at + 4) >= 8 && LoadLE16(at + 6) < kLists) {
                if (!push({Step::kX, 0, LoadLE16(at + 6)})) return false;
            } else {
                return false;
            }
            at += LoadLE16(at + 4);
            for (;;) {
                if (at + 4 > end) return false;
                const uint32_t h = LoadLE32(at);
                if (h == 0) {
                    while (waiting > 0) {
                        if (pending[waiting - 1] == 0 || !push({Step::kOperator, pending[--waiting], 0})) return false;
                    }
                    form.count = static_cast<uint8_t>(count);
                    return true;
                }
                if (!token()) return false;
                if (h == 0x00240000u) {   // a group closes
                    while (waiting > 0 && pending[waiting - 1] != 0) {
                        if (!push({Step::kOperator, pending[--waiting], 0})) return false;
                    }
                    if (waiting == 0) return false;
                    --waiting;
                    at += LoadLE16(at + 4);
                    continue;
                }
                if (!(h >= 0x20000u && h <= 0x120000u && !(h & 0x1FFFFu)) || h >> 16 == 12) return false;
                const auto op = static_cast<uint8_t>(h >> 16);
                while (waiting > 0 && pending[waiting - 1] >= op) {
                    if (!push({Step::kOperator, pending[--waiting], 0})) return false;
                }
                if (waiting == kSteps) return false;
                pending[waiting++] = op;
                at += LoadLE16(at + 4);
                break;
            }
        }
    }

    // The value of a decoded form: the x of the object a list's token names
    // as Plain's objectX reads it.
    int32_t Run(const Form& form) const {
        int32_t stack[kSteps];
        size_t top = 0;
        for (size_t k = 0; k < form.count; ++k) {
            const Step& s = form.steps[k];
            switch (s.kind) {
            case Step::kConstant: stack[top++] = s.value; break;
            case Step::kX: {
                const int object = s.value == activeList ? activeObject : lists[s.value][static_cast<size_t>(otherAt)];
                stack[top++] = objects[static_cast<size_t>(object)].x;
                break;
            }
            default: {
                --top;
                stack[top - 1] = IntegerStep(s.op, stack[top - 1], stack[top]);
                break;
            }
            }
        }
        return stack[0];
    }

    // Takes the program: marks the conditions whose value reads no object of
    // the list they test (only the x-of-an-object token reads one here), and
    // decodes every item's expression.
    void SetProgram(const quillwriters::Bytes* bytes) {
        program = bytes;
        invariant.clear();
        forms.clear();
        expressive.clear();
        first.clear();
        const uint8_t* at = program->data();
        const uint8_t* end = at + program->size();
        while (at < end) {
            const size_t groupSize = static_cast<size_t>(-static_cast<int16_t>(LoadLE16(at)));
            const uint8_t* item = at + 16;
            first.push_back(forms.size());
            for (int i = 0; i < at[2] + at[3]; ++i) {
                const uint8_t* parameter = ExpressionParameterOf(item, i < at[2]);
                Form form;
                if (!parameter || !Decode(parameter + 6, at + groupSize, form)) form.count = 0;
                forms.push_back(form);
                expressive.push_back(parameter ? 1 : 0);
                item += LoadLE16(item);
            }
            item = at + 16;
            bool fixed = false;
            if (at[2] > 0 && LoadLE16(item + 2) == 2) {
                const int list = LoadLE16(item + 6);
                const uint8_t* parameter = item + 16;
                const uint8_t* token = parameter + 6;
                fixed = true;
                while (token + 6 <= at + groupSize && LoadLE32(token) != 0 && LoadLE16(token + 4) >= 6) {
                    if (LoadLE32(token) == 0x000B0002u && LoadLE16(token + 6) == list) fixed = false;
                    token += LoadLE16(token + 4);
                }
            }
            invariant.push_back(fixed ? 1 : 0);
            at += groupSize;
        }
    }

    static bool Compare(int32_t a, int32_t b, int16_t code) {
        switch (code) {
        case 0: return a == b;
        case 1: return a != b;
        case 2: return a <= b;
        case 3: return a < b;
        case 4: return a >= b;
        case 5: return a > b;
        default: return false;
        }
    }

    // One tick; with a trace, each action's object and value (a tick ends
    // with -1). kDecoded: the expressions run through their decoded forms
    // (those that have one); otherwise the tokens are walked each time.
    template <bool kDecoded, bool kTrace = false> void Tick(std::vector<int32_t>* trace = nullptr) {
        const uint8_t* at = program->data();
        const uint8_t* end = at + program->size();
        const uint8_t* fixed = invariant.data();
        const size_t* firstForm = first.data();
        while (at < end) {
            const Form* form = forms.data() + *firstForm++;
            const size_t groupSize = static_cast<size_t>(-static_cast<int16_t>(LoadLE16(at)));
            const int conditions = at[2], actions = at[3];
            const uint8_t* item = at + 16;
            bool passed = true;
            for (int i = 0; i < conditions + actions && passed; ++i) {
                const bool isCondition = i < conditions;
                const int16_t type = static_cast<int16_t>(LoadLE16(item + 2));
                const int16_t number = static_cast<int16_t>(LoadLE16(item + 4));
                const int list = LoadLE16(item + 6);
                const uint8_t* parameter = item + (isCondition ? 16 : 14);
                switch (static_cast<uint32_t>(static_cast<uint16_t>(number)) << 16 | static_cast<uint16_t>(type)) {
                case 0xFFEF0002u: {   // -17: x compared with the value
                    const int16_t code = static_cast<int16_t>(LoadLE16(parameter + 4));
                    selection.clear();
                    activeList = list;
                    if (*fixed) {
                        activeObject = lists[list][0];
                        const int32_t v = kDecoded && form->count ? Run(*form) : plain.Evaluate(parameter).i;
                        for (int object : lists[list])
                            if (Compare(objects[static_cast<size_t>(object)].x, v, code)) selection.push_back(object);
                    } else {
                        for (int object : lists[list]) {
                            activeObject = object;
                            const int32_t v = kDecoded && form->count ? Run(*form) : plain.Evaluate(parameter).i;
                            if (Compare(objects[static_cast<size_t>(object)].x, v, code)) selection.push_back(object);
                        }
                    }
                    passed = !selection.empty();
                    break;
                }
                case 0x00020002u:     // 2: x := the value
                    activeList = list;
                    for (int object : selection) {
                        activeObject = object;
                        objects[static_cast<size_t>(object)].x =
                            kDecoded && form->count ? Run(*form) : plain.Evaluate(parameter).i;
                        if constexpr (kTrace) {
                            trace->push_back(object);
                            trace->push_back(objects[static_cast<size_t>(object)].x);
                        }
                        if (++otherAt == kPerList) otherAt = 0;
                    }
                    otherAt = 0;
                    break;
                case 0xFFFFFFFFu:     // always
                    break;
                case 0x0005FFFFu: {   // 5 of the system type: a global value += the value
                    const uint8_t* value = parameter + LoadLE16(parameter);
                    if (LoadLE16(parameter + 4) == 0) global = Wrap(int64_t{global} + (kDecoded && form->count ? Run(*form) : plain.Evaluate(value).i));
                    if constexpr (kTrace) {
                        trace->push_back(-2);
                        trace->push_back(global);
                    }
                    break;
                }
                default: break;
                }
                item += LoadLE16(item);
                ++form;
            }
            activeList = -1;
            at += groupSize;
            ++fixed;
        }
        if constexpr (kTrace) trace->push_back(-1);
    }
};

// The Lua script: the same rules, one block per group, over the objects as
// tables and the lists and selection as index arrays; the condition's value
// worked once per walk. With a trace, each action also calls the recorder
// (its object from 0, the value it set); the timed script has no such call.
std::string FrameLua(bool trace, bool realTick) {
    // The tick takes its tables into locals: Lua reads a local register
    // faster than an upvalue, and a writer of Lua for speed does this.
    std::string s = "local objects, lists, record, values = ...\nlocal selection = {}\nreturn function()\n"
                    "local objects, lists, selection, record = objects, lists, selection, record\n";
    for (int g = 0; g < kGroups; ++g) {
        const int list = g % kLists, other = (list + 1) % kLists;
        const std::string l = "lists[" + std::to_string(list + 1) + "]";
        const std::string m = "objects[lists[" + std::to_string(other + 1) + "][1]].x";
        s += "do\n  local list, n = " + l + ", 0\n";
        s += "  local v = " + m + " + " + std::to_string(10 + g % 50) + "\n";
        s += "  for i = 1, #list do\n    local k = list[i]\n";
        s += "    if objects[k].x < v then n = n + 1; selection[n] = k end\n  end\n";
        s += "  local other, j = lists[" + std::to_string(other + 1) + "], 1\n";
        s += "  for i = 1, n do\n    local o = objects[selection[i]]\n";
        s += "    o.x = (o.x + 1 + (objects[other[j]].x & 4)) % " + std::to_string(kWrap) + "\n";
        s += "    j = j + 1\n    if j > " + std::to_string(kPerList) + " then j = 1 end\n";
        if (trace) s += "    record(selection[i] - 1, o.x)\n";
        s += "  end\nend\n";
    }
    if (realTick) {
        // The global value is an entry of a table the script was given.
        s += "values[1] = values[1] + 1\n";
        if (trace) s += "record(-2, values[1])\n";
    }
    if (trace) s += "record(-1, 0)\n";
    return s + "end\n";
}

// The real engine: the application written to a file and opened, its frame
// started the real way; each tick is the engine's pass over the main list.
struct EngineFrame {
    plat::FakeClock clock{1000};
    plat::ScopedClock scoped{&clock};
    AppContext* context = nullptr;
    ApplicationRecord* app = nullptr;
    cSurfaceHandle* prototype = nullptr;
    WindowContext window{};
    RunHeader* rh = nullptr;
    bool started = false;
    std::string path;
    std::string failure;

    explicit EngineFrame(const quillwriters::Bytes& bytes) {
        InstallObjects();
        InstallEvents();
        ShellServices& shell = WindowShell();
        shell = ShellServices{};
        shell.CreateMainWindow = [] { return 0; };
        shell.CreateFrameWindow = [](ApplicationRecord*, WindowContext*, uint32_t, uint32_t) { return 0; };
        shell.ResetApplicationMenu = [](ApplicationRecord*) {};
        context = App_Create(nullptr, nullptr);
        SetLibraryContext(context);
        path = (std::filesystem::temp_directory_path() / ("quill_events_bench_" + std::to_string(getpid()) + ".qla")).string();
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const std::u16string name(path.begin(), path.end());
        app = OpenApplication(name.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        if (!app) {
            failure = "the application does not open";
            return;
        }
        SetCurrentApplication(nullptr);
        prototype = CreateScreenPrototype(32, nullptr);
        app->surfacePrototype = prototype;
        app->frameWindowRecord = &window;
        app->libraryContext = context;
        app->currentFrameIndex = -1;
        if (StartApplicationRun(app) != 1 || StepApplication(app, 0) != 1) {
            failure = "the frame does not start";
            return;
        }
        started = true;
        rh = CurrentRunHeader();
        if (!rh || rh->objectCount != kObjects || !rh->mainList) failure = "the frame has not its objects and events";
    }
    ~EngineFrame() {
        if (app) {
            if (started) EndApplicationRun(app);
            SetCurrentApplication(app);
            if (app->currentFrame) {
                EndFrameObjects(0);
                FreeFrame(app->currentFrame);
            }
            SetCurrentApplication(nullptr);
            app->frameWindowRecord = nullptr;
            CloseApplication(app);
        }
        BgMask_Free(&window);
        Sprite_DeleteAll(&window);
        if (window.sprites) Mem_Free(&window.sprites->records);
        Mem_Free(&window.sprites);
        Window_AllocEffectParams(&window, 0);
        FreeSurfaceHandle(window.screen);
        if (prototype) DeleteScreenPrototype(prototype);
        SetLibraryContext(nullptr);
        App_Destroy(context);
        WindowShell() = {};
        Events() = EventServices{};
        Objects() = ObjectServices{};
        if (!path.empty()) std::remove(path.c_str());
    }

    ObjectRecord* Object(int slot) { return rh->objectList[slot].object; }
    // Global value 0 (the real tick's last group adds to it).
    ValueRecord* Global() { return GetGlobalValue(app, 0); }
    void Reset() {
        for (int slot = 0; slot < kObjects; ++slot) Object(slot)->header.x = StartX(slot);
        SetInteger(Global(), 0);
    }
    void Tick() { Events().EvaluateEventList(rh->mainList, 0); }
};

// The floor: a walk of the engine's own records (the run header's object
// list, the object-info records, the objects' chains and selection links, x
// and the placement's flags), doing for each group the least the rules
// need. It walks the records of the engine's frame itself, between the
// engine's runs (each side starts from the start positions): the same
// records at the same addresses, laid out as the engine laid them out, and
// no second frame in the process, whose start would make its run header the
// engine's current one. It raises the run header's event counter once a
// group, as the engine does, so that the selections it makes are stale for
// the engine's next group as the engine's own are.
//
// When it takes the program: each group's tested list, comparison and other
// list, and its two expressions decoded into the plain interpreter's postfix
// steps (the same value work as the decoding plain interpreter). A tick, per
// group: the condition's value worked once (the lists it reads are not the
// tested one: their first live objects); the tested list's live objects
// walked (first instance, then each older link) and the passing ones chained
// on their selection links from the object info's selection head, its stamp
// and count written; then for each object of the chain the action's value
// worked (the object for its own list, the other list's object stepped each
// pass along its older links, back to its first at the end, as the action's
// iteration does) and x written as a move writes it (the changed and
// collision-test flags; a movement block's collision stop). The real tick's
// last group: the event counter raised and the value added to the global
// value's record.
struct RecordWalk {
    struct Group {
        ObjectInfoRecord* tested;
        ObjectInfoRecord* other;   // the other list the action reads; null: none
        int16_t list, otherList, code;
        PlainFrame::Form condition, action;
    };
    RunHeader* rh = nullptr;
    std::vector<Group> groups;
    // The real tick's last group ("always", then global value 0 += its value):
    // the value record the engine keeps and the value's decoded steps.
    ValueRecord* global = nullptr;
    PlainFrame::Form globalAdded;
    std::string failure;

    void Take(RunHeader* runHeader, const quillwriters::Bytes& program, ValueRecord* globalValue) {
        rh = runHeader;
        PlainFrame decoded;
        decoded.SetProgram(&program);
        const uint8_t* at = program.data();
        const uint8_t* end = at + program.size();
        for (size_t g = 0; at < end && failure.empty(); ++g) {
            const size_t groupSize = static_cast<size_t>(-static_cast<int16_t>(LoadLE16(at)));
            const uint8_t* condition = at + 16;
            const uint8_t* action = condition + LoadLE16(condition);
            const auto list = static_cast<int16_t>(LoadLE16(condition + 6));
            if (at[2] != 1 || at[3] != 1) {
                failure = "the record walk does not take group " + std::to_string(g) + " (one condition, one action)";
                break;
            }
            if (LoadLE32(condition + 2) == 0xFFFFFFFFu) {
                // The real tick's group, the last.
                const uint8_t* number = action + 14;
                if (LoadLE32(action + 2) != 0x0005FFFFu || action[12] != 2 || LoadLE16(number + 4) != 0 ||
                    at + groupSize != end || !decoded.forms[decoded.first[g] + 1].count || !globalValue)
                    failure = "the record walk does not take group " + std::to_string(g);
                global = globalValue;
                globalAdded = decoded.forms[decoded.first[g] + 1];
                at += groupSize;
                continue;
            }
            Group group{ObjectInfoOfList(rh, list), nullptr, list, -1, static_cast<int16_t>(LoadLE16(condition + 20)),
                        decoded.forms[decoded.first[g]], decoded.forms[decoded.first[g] + 1]};
            if (LoadLE32(condition + 2) != 0xFFEF0002u || LoadLE32(action + 2) != 0x00020002u ||
                LoadLE16(action + 6) != static_cast<uint16_t>(list) || !group.tested || !decoded.invariant[g] ||
                !group.condition.count || !group.action.count)
                failure = "the record walk does not take group " + std::to_string(g);
            for (size_t k = 0; k < group.action.count && failure.empty(); ++k) {
                const PlainFrame::Step& s = group.action.steps[k];
                if (s.kind != PlainFrame::Step::kX || s.value == list) continue;
                if (group.otherList >= 0 && s.value != group.otherList)
                    failure = "the action of group " + std::to_string(g) + " reads two other lists";
                group.otherList = static_cast<int16_t>(s.value);
                group.other = ObjectInfoOfList(rh, group.otherList);
                if (!group.other) failure = "group " + std::to_string(g) + " reads a list without its record";
            }
            for (size_t k = 0; k < group.condition.count && failure.empty(); ++k)
                if (group.condition.steps[k].kind == PlainFrame::Step::kX && !ObjectInfoOfList(rh, static_cast<int16_t>(group.condition.steps[k].value)))
                    failure = "the condition of group " + std::to_string(g) + " reads a list without its record";
            groups.push_back(group);
            at += groupSize;
        }
        // The moves it writes are those of objects without a path or a module's movement.
        for (int slot = 0; slot < rh->objectCapacity && failure.empty(); ++slot)
            if (ObjectRecord* o = rh->objectList[slot].object)
                if (const ObjectExtendedHeader* e = ExtendedOf(o);
                    e && MovementBlockOf(o) && (e->movementType == kMovementPath || e->movementType == kMovementModule))
                    failure = "object " + std::to_string(slot) + " has a movement whose placement the record walk does not write";
    }

    ObjectRecord* ObjectAt(int32_t number) const { return number < 0 ? nullptr : rh->objectList[number].object; }

    // The value of a decoded form; object(list) the object a list's x is read from.
    template <typename ObjectOf> static int32_t Run(const PlainFrame::Form& form, ObjectOf object) {
        int32_t stack[PlainFrame::kSteps];
        size_t top = 0;
        for (size_t k = 0; k < form.count; ++k) {
            const PlainFrame::Step& s = form.steps[k];
            switch (s.kind) {
            case PlainFrame::Step::kConstant: stack[top++] = s.value; break;
            case PlainFrame::Step::kX: {
                const ObjectRecord* o = object(s.value);
                stack[top++] = o ? o->header.x : 0;
                break;
            }
            default: {
                --top;
                stack[top - 1] = IntegerStep(s.op, stack[top - 1], stack[top]);
                break;
            }
            }
        }
        return stack[0];
    }

    // x written as a move writes it for an object without a path or a
    // module's movement.
    static void SetX(ObjectRecord* o, int32_t x) {
        ObjectExtendedHeader* e = ExtendedOf(o);
        if (o->header.x != x) {
            o->header.x = x;
            if (MovementBlock* b = MovementBlockOf(o)) b->stoppedByCollision = -1;
            if (e) e->changed = 1;
        }
        if (e) e->needsCollisionTest = 1;
    }

    void Tick() {
        RunHeader* const r = rh;
        for (const Group& g : groups) {
            r->eventCounter += 1;
            ObjectInfoRecord& info = *g.tested;
            // The condition: its value once, then the list's live objects.
            const int32_t value = Run(g.condition, [&](int32_t list) { return ObjectAt(r->objectInfos[list].firstInstance); });
            info.selectionStamp = r->eventCounter;
            int16_t* tail = &info.selectionHead;
            int32_t kept = 0;
            for (int16_t n = info.firstInstance; n >= 0;) {
                ObjectRecord* o = ObjectAt(n);
                if (!o) break;
                n = o->header.olderLink;
                if (PlainFrame::Compare(o->header.x, value, g.code)) {
                    *tail = o->header.number;
                    tail = &o->header.selectionLink;
                    ++kept;
                }
            }
            *tail = -1;
            info.selectedCount = kept;
            if (kept == 0) continue;
            // The action, one pass for each object of the chain.
            const int16_t first = g.other ? g.other->firstInstance : -1;
            ObjectRecord* other = ObjectAt(first);
            for (int16_t n = info.selectionHead; n >= 0;) {
                ObjectRecord* o = ObjectAt(n);
                if (!o) break;
                SetX(o, Run(g.action, [&](int32_t list) { return list == g.list ? o : other; }));
                n = o->header.selectionLink;
                if (other) {
                    const int16_t older = other->header.olderLink;
                    other = ObjectAt(older < 0 ? first : older);
                }
            }
        }
        if (global) {
            // "always", then the global value added to (an integer here).
            r->eventCounter += 1;
            global->integer = static_cast<int32_t>(static_cast<uint32_t>(global->integer) +
                                                   static_cast<uint32_t>(Run(globalAdded, [](int32_t) { return nullptr; })));
        }
    }
};

// The engine's action 2 (x := value) recording, while the check runs, the
// object and the value it set; the routine itself is the engine's own.
std::vector<int32_t>* engineTrace = nullptr;
ActionRoutine engineSetX = nullptr;
void TracedSetX(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    engineSetX(action);
    if (o && engineTrace) {
        engineTrace->push_back(o->header.number);
        engineTrace->push_back(o->header.x);
    }
}

// The script's recorder: (object, value), (-2, the global value) after its
// change, or (-1, 0) at a tick's end.
int LuaRecord(lua_State* L) {
    auto* trace = static_cast<std::vector<int32_t>*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto object = static_cast<int32_t>(lua_tointeger(L, 1));
    trace->push_back(object);
    if (object != -1) trace->push_back(static_cast<int32_t>(lua_tointeger(L, 2)));
    return 0;
}

struct FrameFixture {
    bool realTick;       // the groups end with the real tick's group
    std::vector<quillwriters::EventGroupFields> groups;
    quillwriters::Bytes program;
    EngineFrame engine;
    PlainFrame plain;    // its expressions decoded once
    PlainFrame walker;   // its expressions' tokens walked at every evaluation
    RecordWalk walk;     // the floor, over the engine's own records
    lua_State* lua = nullptr;
    int tick = LUA_NOREF;
    std::string failure;

    explicit FrameFixture(bool real)
        : realTick(real), groups(FrameGroups(real)), program(quillwriters::EventGroups(groups)), engine(FrameApplication(groups)) {
        plain.SetProgram(&program);
        walker.SetProgram(&program);
        for (size_t k = 0; k < plain.forms.size() && failure.empty(); ++k)
            if (plain.expressive[k] && plain.forms[k].count == 0)
                failure = "the plain interpreter did not decode item " + std::to_string(k);
        if (failure.empty()) failure = engine.failure;
        lua = luaL_newstate();
        luaL_openlibs(lua);
        // The objects as tables, the lists as index arrays (from 1).
        lua_createtable(lua, kObjects, 0);
        for (int slot = 0; slot < kObjects; ++slot) {
            lua_createtable(lua, 0, 2);
            lua_pushinteger(lua, StartX(slot));
            lua_setfield(lua, -2, "x");
            lua_pushinteger(lua, StartY(slot));
            lua_setfield(lua, -2, "y");
            lua_rawseti(lua, -2, slot + 1);
        }
        lua_pushvalue(lua, -1);
        objects_ = luaL_ref(lua, LUA_REGISTRYINDEX);
        lua_pop(lua, 1);
        lua_createtable(lua, kLists, 0);
        for (int list = 0; list < kLists; ++list) {
            lua_createtable(lua, kPerList, 0);
            int n = 1;
            for (int object : plain.lists[list]) {
                lua_pushinteger(lua, object + 1);
                lua_rawseti(lua, -2, n++);
            }
            lua_rawseti(lua, -2, list + 1);
        }
        lists_ = luaL_ref(lua, LUA_REGISTRYINDEX);
        lua_createtable(lua, 1, 0);
        lua_pushinteger(lua, 0);
        lua_rawseti(lua, -2, 1);
        values_ = luaL_ref(lua, LUA_REGISTRYINDEX);
        tick = LoadScript(false);
        const int traced = LoadScript(true);
        if (!failure.empty()) return;
        if (!engine.failure.empty()) return;
        Check(traced);
        luaL_unref(lua, LUA_REGISTRYINDEX, traced);
        if (!failure.empty()) return;
        walk.Take(engine.rh, program, realTick ? engine.Global() : nullptr);
        failure = walk.failure;
        if (failure.empty()) failure = CheckRecordWalk();
    }

    // What a tick leaves that the later groups may read: every object's x,
    // and of each object info the selection (its stamp against the event
    // counter, its head, its count and its chain).
    static void Snapshot(RunHeader* rh, std::vector<int32_t>& out) {
        out.clear();
        for (int32_t slot = 0; slot < rh->objectCapacity; ++slot)
            if (const ObjectRecord* o = rh->objectList[slot].object) out.push_back(o->header.x);
        for (int32_t i = 0; i < rh->objectInfoCount; ++i) {
            const ObjectInfoRecord& info = rh->objectInfos[i];
            out.push_back(info.selectionStamp - rh->eventCounter);
            out.push_back(info.selectionHead);
            out.push_back(info.selectedCount);
            int32_t guard = rh->objectCapacity;
            for (int16_t n = info.selectionHead; n >= 0 && guard-- > 0;) {
                const ObjectRecord* o = rh->objectList[n].object;
                if (!o) break;
                n = o->header.selectionLink;
                out.push_back(n);
            }
        }
    }

    // The record walk from the start positions beside the decoding plain
    // interpreter: every object's x after each tick the same as the plain
    // interpreter's, and what the tick leaves (Snapshot) the same as what the
    // engine's tick left (the engine's ticks run first: the two walk the same
    // records). Empty when they agree.
    std::string CheckRecordWalk() {
        std::vector<std::vector<int32_t>> left(kTicks);
        engine.Reset();
        for (int t = 0; t < kTicks; ++t) {
            engine.Tick();
            Snapshot(engine.rh, left[static_cast<size_t>(t)]);
        }
        engine.Reset();
        plain.Reset();
        std::vector<int32_t> state;
        for (int t = 0; t < kTicks; ++t) {
            walk.Tick();
            plain.Tick<true>();
            if (engine.Global()->integer != plain.global)
                return "tick " + std::to_string(t) + ", the record walk: the global value " +
                       std::to_string(engine.Global()->integer) + " (record walk), " + std::to_string(plain.global) + " (plain)";
            for (int slot = 0; slot < kObjects; ++slot)
                if (engine.Object(slot)->header.x != plain.objects[static_cast<size_t>(slot)].x)
                    return "tick " + std::to_string(t) + ", the record walk: object " + std::to_string(slot) + " at " +
                           std::to_string(engine.Object(slot)->header.x) + " (record walk), " +
                           std::to_string(plain.objects[static_cast<size_t>(slot)].x) + " (plain)";
            Snapshot(engine.rh, state);
            const std::vector<int32_t>& e = left[static_cast<size_t>(t)];
            if (state != e) {
                size_t k = 0;
                while (k < state.size() && k < e.size() && state[k] == e[k]) ++k;
                return "tick " + std::to_string(t) + ": the record walk leaves other selections than the engine (from word " +
                       std::to_string(k) + " of " + std::to_string(e.size()) + ")";
            }
        }
        return {};
    }

    // The script's tick function (a registry reference), given the objects,
    // the lists and the recorder.
    int LoadScript(bool trace) {
        const std::string script = FrameLua(trace, realTick);
        if (luaL_loadstring(lua, script.c_str()) != LUA_OK) {
            failure = std::string("Lua: ") + lua_tostring(lua, -1);
            lua_pop(lua, 1);
            return LUA_NOREF;
        }
        lua_rawgeti(lua, LUA_REGISTRYINDEX, objects_);
        lua_rawgeti(lua, LUA_REGISTRYINDEX, lists_);
        lua_pushlightuserdata(lua, &luaTrace_);
        lua_pushcclosure(lua, LuaRecord, 1);
        lua_rawgeti(lua, LUA_REGISTRYINDEX, values_);
        if (lua_pcall(lua, 4, 1, 0) != LUA_OK) {
            failure = std::string("Lua: ") + lua_tostring(lua, -1);
            lua_pop(lua, 1);
            return LUA_NOREF;
        }
        return luaL_ref(lua, LUA_REGISTRYINDEX);
    }

    // The three run the ticks side by side from the start positions; after
    // each tick the actions they ran (object and value set, in order) and
    // every object's place must be the same.
    void Check(int traced) {
        std::vector<int32_t> engineActions, plainActions, walkerActions;
        luaTrace_.clear();
        engine.Reset();
        plain.Reset();
        walker.Reset();
        ResetLua();
        engineSetX = routine_cells::tables[routine_cells::kCommonTable].actions[2];
        engineTrace = &engineActions;
        SetRoutine(kCommonRoutines, 2, TracedSetX);
        for (int t = 0; t < kTicks && failure.empty(); ++t) {
            engineActions.clear();
            plainActions.clear();
            walkerActions.clear();
            luaTrace_.clear();
            engine.Tick();
            if (realTick) {
                engineActions.push_back(-2);
                engineActions.push_back(engine.Global()->integer);
            }
            engineActions.push_back(-1);
            plain.Tick<true, true>(&plainActions);
            walker.Tick<false, true>(&walkerActions);
            lua_rawgeti(lua, LUA_REGISTRYINDEX, traced);
            lua_call(lua, 0, 0);
            if (engineActions != plainActions || luaTrace_ != plainActions || walkerActions != plainActions) {
                failure = "tick " + std::to_string(t) + ": the actions differ (" +
                          std::to_string(engineActions.size() / 2) + " by the engine, " +
                          std::to_string(plainActions.size() / 2) + " plain, " +
                          std::to_string(walkerActions.size() / 2) + " plain walking the tokens, " +
                          std::to_string(luaTrace_.size() / 2) + " Lua), first at " +
                          std::to_string(std::min(FirstDifference(engineActions, plainActions, luaTrace_),
                                                  FirstDifference(engineActions, walkerActions, luaTrace_)));
                break;
            }
            for (int slot = 0; slot < kObjects && failure.empty(); ++slot) {
                const int32_t e = engine.Object(slot)->header.x, p = plain.objects[static_cast<size_t>(slot)].x;
                const int32_t w = walker.objects[static_cast<size_t>(slot)].x;
                const int32_t l = LuaX(slot);
                if (e != p || l != p || w != p)
                    failure = "tick " + std::to_string(t) + ": object " + std::to_string(slot) + " at " +
                              std::to_string(e) + " (engine), " + std::to_string(p) + " (plain), " + std::to_string(w) +
                              " (plain walking the tokens), " + std::to_string(l) + " (Lua)";
            }
        }
        SetRoutine(kCommonRoutines, 2, engineSetX);
        engineTrace = nullptr;
        // Again with the engine's own routine in the cell, as timed (the
        // recording routine above is not one whose effects the engine
        // knows, so its passes take the general path): every object's x
        // after each tick against the plain interpreter's.
        engine.Reset();
        plain.Reset();
        for (int t = 0; t < kTicks && failure.empty(); ++t) {
            engine.Tick();
            plain.Tick<true>();
            if (engine.Global()->integer != plain.global)
                failure = "tick " + std::to_string(t) + ", the engine's own routine: the global value " +
                          std::to_string(engine.Global()->integer) + " (engine), " + std::to_string(plain.global) + " (plain)";
            for (int slot = 0; slot < kObjects && failure.empty(); ++slot)
                if (engine.Object(slot)->header.x != plain.objects[static_cast<size_t>(slot)].x)
                    failure = "tick " + std::to_string(t) + ", the engine's own routine: object " + std::to_string(slot) +
                              " at " + std::to_string(engine.Object(slot)->header.x) + " (engine), " +
                              std::to_string(plain.objects[static_cast<size_t>(slot)].x) + " (plain)";
        }
    }
    static size_t FirstDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                                  const std::vector<int32_t>& c) {
        size_t k = 0;
        while (k < a.size() && k < b.size() && k < c.size() && a[k] == b[k] && b[k] == c[k]) ++k;
        return k / 2;
    }
    ~FrameFixture() {
        if (lua) lua_close(lua);
    }

    int32_t LuaX(int slot) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, objects_);
        lua_rawgeti(lua, -1, slot + 1);
        lua_getfield(lua, -1, "x");
        const auto x = static_cast<int32_t>(lua_tointeger(lua, -1));
        lua_pop(lua, 3);
        return x;
    }
    void ResetLua() {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, objects_);
        for (int slot = 0; slot < kObjects; ++slot) {
            lua_rawgeti(lua, -1, slot + 1);
            lua_pushinteger(lua, StartX(slot));
            lua_setfield(lua, -2, "x");
            lua_pop(lua, 1);
        }
        lua_pop(lua, 1);
        lua_rawgeti(lua, LUA_REGISTRYINDEX, values_);
        lua_pushinteger(lua, 0);
        lua_rawseti(lua, -2, 1);
        lua_pop(lua, 1);
    }
    void Reset(int impl) {
        switch (impl) {
        case 0: engine.Reset(); break;
        case 1: plain.Reset(); break;
        case 3: walker.Reset(); break;
        case 4: engine.Reset(); break;   // the record walk's records are the engine's
        default: ResetLua(); break;
        }
    }
private:
    int objects_ = LUA_NOREF, lists_ = LUA_NOREF, values_ = LUA_NOREF;
    std::vector<int32_t> luaTrace_;
};

void Frame(benchmark::State& state, bool realTick) {
    FrameFixture f(realTick);
    if (!f.failure.empty()) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
    double seconds[5] = {};
    int order[5] = {0, 1, 2, 3, 4};   // engine, plain decoding, Lua, plain walking the tokens, record walk
    std::mt19937 shuffle(11);
    size_t heapGrowth = 0;
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), shuffle);
        for (int impl : order) {
            f.Reset(impl);
            // The heap is read outside the timed part, as in events/expressions.
            const size_t heapBefore = impl == 0 ? mallinfo2().uordblks : 0;
            const double start = ThreadSeconds();
            switch (impl) {
            case 0:
                for (int t = 0; t < kTicks; ++t) f.engine.Tick();
                break;
            case 1:
                for (int t = 0; t < kTicks; ++t) f.plain.Tick<true>();
                break;
            case 3:
                for (int t = 0; t < kTicks; ++t) f.walker.Tick<false>();
                break;
            case 4:
                for (int t = 0; t < kTicks; ++t) f.walk.Tick();
                break;
            default:
                for (int t = 0; t < kTicks; ++t) {
                    lua_rawgeti(f.lua, LUA_REGISTRYINDEX, f.tick);
                    lua_call(f.lua, 0, 0);
                }
                break;
            }
            seconds[impl] += ThreadSeconds() - start;
            if (impl == 0) heapGrowth += mallinfo2().uordblks - heapBefore;
        }
    }
    // The record walk checked again: the timed runs left it as it was.
    if (const std::string failure = f.CheckRecordWalk(); !failure.empty()) {
        state.SkipWithError(("after timing: " + failure).c_str());
        return;
    }
    const double events = static_cast<double>(state.iterations()) * kTicks * static_cast<double>(f.groups.size());
    state.counters["engine_per_s"] = events / seconds[0];
    state.counters["plain_per_s"] = events / seconds[1];
    state.counters["lua_per_s"] = events / seconds[2];
    state.counters["walker_per_s"] = events / seconds[3];
    state.counters["record_walk_per_s"] = events / seconds[4];
    state.counters["engine_vs_plain"] = seconds[0] / seconds[1];
    state.counters["engine_vs_lua"] = seconds[0] / seconds[2];
    state.counters["engine_vs_walker"] = seconds[0] / seconds[3];
    state.counters["engine_vs_record_walk"] = seconds[0] / seconds[4];
    state.counters["record_walk_vs_plain"] = seconds[4] / seconds[1];
    state.counters["heap_growth"] = static_cast<double>(heapGrowth);
    state.counters["temp_strings"] = f.engine.rh->tempStringCount;
}
// The real tick (the goals), then the program of the x comparisons and moves alone.
BENCHMARK_CAPTURE(Frame, real_tick, true)->Name("events/frame_real")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, moves_only, false)->Name("events/frame")->Unit(benchmark::kMillisecond);

} // namespace
