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
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/events.h"
#include "quillrun/events/evaluator.h"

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

struct Plain {
    Number values[kExpressionLevels];
    uint32_t ops[kExpressionLevels];
    const uint8_t* at;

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

} // namespace
