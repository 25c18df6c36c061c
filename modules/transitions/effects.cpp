// What the catalogue says of each effect: its construction, clone, id and
// mode.
#include <new>
#include <type_traits>

#include "modules/transitions/effects.h"
#include "modules/transitions/library.h"

namespace quilltrans {

namespace {

// The advanced scrolling draws a random style: the generator is seeded when
// its prototype is built and at every clone.
template <class Class> void Seed() {
    if constexpr (std::is_same_v<Class, CAdvancedScrolling>) SeedRandom(Lib().nowMs ? Lib().nowMs() : 0);
}

} // namespace

#define EFFECT(index, id, Class, name, dialog, mode, Params)                                     \
    Class::Class() : ParamEffect<Params>(name, dialog) { Seed<Class>(); }                        \
    CTransitionImpl* Class::Clone() { return new (std::nothrow) Class(); }                       \
    uint32_t Class::GetID() { return FourCharacters(id); }                                       \
    uint32_t Class::GetMode() { return mode; }
#include "modules/transitions/catalogue.def"
#undef EFFECT

} // namespace quilltrans
