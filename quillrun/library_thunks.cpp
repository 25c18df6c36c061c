// The program's entry thunks into the runtime library. The player's code
// calls the library's operations by their names; in the program (which does
// not link the library's code) each name is a thunk that jumps through the
// operation's slot of the loader table. A slot that is still empty sends the
// call to the binder first, which binds every slot at once and then resumes
// the call with its arguments untouched: the delayed load.
//
// The thunks are written in assembly, so that one thunk serves any signature;
// the names come from the export list itself. Class members exported through
// member thunks are reached under the member's own name. This file is built
// without position-independent code so that the compiler prints each name; the
// thunks themselves address the table relative to the instruction pointer.
#include <type_traits>

#include "quillcore/core/quillcore.h"
#include "quillrun/app/startup/library_loader.h"
#include "quillrun/app/startup/loader_entries.h"

#if !defined(__x86_64__)
#error "the entry thunks are written for x86-64"
#endif

namespace {

// Stands for a class member in the list: its exported form is a thunk with the
// object first, which a call of the member reaches in the same registers.
template <auto Member> struct MemberTag {};
template <auto Member> struct MemberThunkShadow {
    static constexpr MemberTag<Member> Call{};
};

template <class T> struct PlainForm;
template <class R, class C, class... A> struct PlainForm<R (C::*)(A...)> { using Type = R (*)(C*, A...); };
template <class R, class C, class... A> struct PlainForm<R (C::*)(A...) const> { using Type = R (*)(const C*, A...); };

// Data of the library (tables it exports) has no thunk: the program reads no
// library data by name.
struct NoThunk {};

template <class Signature>
    requires std::is_function_v<Signature>
constexpr Signature* Select(Signature* function) {
    return function;
}
template <class Signature>
    requires(!std::is_function_v<Signature>)
constexpr NoThunk Select(const Signature&) {
    return {};
}
template <class Signature, auto Member> constexpr MemberTag<Member> Select(MemberTag<Member> tag) { return tag; }

#define QUILL_THUNK_TEXT                                                                                     \
    ".pushsection .text\n"                                                                                   \
    ".ifndef %c0\n"                                                                                          \
    ".globl %c0\n"                                                                                           \
    ".hidden %c0\n"                                                                                          \
    ".type %c0, @function\n"                                                                                 \
    "%c0:\n"                                                                                                 \
    "\tmovq quillrun_library_slots+%c1(%%rip), %%r11\n"                                                      \
    "\ttestq %%r11, %%r11\n"                                                                                 \
    "\tjz 1f\n"                                                                                              \
    "\tjmp *%%r11\n"                                                                                         \
    "1:\tmovl $%c2, %%r11d\n"                                                                                \
    "\tjmp quillrun_bind_and_resume\n"                                                                       \
    ".endif\n"                                                                                               \
    ".popsection\n"

template <int Ordinal, auto Target> void Thunk() {
    constexpr int Slot = quillrun::LoaderSlot(Ordinal);
    static_assert(Slot >= 0, "an ordinal of the export list has no slot");
    if constexpr (std::is_same_v<std::remove_cv_t<decltype(Target)>, NoThunk>) {
    } else if constexpr (std::is_pointer_v<decltype(Target)>) {
        asm volatile(QUILL_THUNK_TEXT ::"i"(Target), "i"(Slot * 8), "i"(Slot));
    } else {
        []<auto Member>(MemberTag<Member>) {
            asm volatile(QUILL_THUNK_TEXT ::"i"((typename PlainForm<decltype(Member)>::Type)(Member)), "i"(Slot * 8),
                         "i"(Slot));
        }(Target);
    }
}

// A row of a fixed-order interface with no ordinal has no thunk.
template <int Ordinal, auto Target> void ThunkEach() {
    if constexpr (Ordinal >= 0) Thunk<Ordinal, Target>();
}

constexpr int FirstOrdinal(std::initializer_list<int> ordinals) { return ordinals.size() ? *ordinals.begin() : -1; }

} // namespace

// The binder's road: saves the argument registers (r11 holds the slot),
// binds, restores them and jumps to the bound operation.
asm(R"(
    .pushsection .text
    .globl quillrun_bind_and_resume
    .type quillrun_bind_and_resume, @function
quillrun_bind_and_resume:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r11
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    call quillrun_bind_on_first_call
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %r11
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    leaq quillrun_library_slots(%rip), %r10
    jmp *(%r10,%r11,8)
    .popsection
)");

// Holds one thunk per operation of the export list (never called).
extern "C" void quillrun_entry_thunks() {
#define SurfaceMemberExport MemberThunkShadow
#define QX(ordinal, name, body, ...) Thunk<ordinal, Select<__VA_ARGS__>(body)>();
#define QX_EACH(ordinals, name, body, ...) ThunkEach<FirstOrdinal({QUILL_ORDINALS ordinals}), Select<__VA_ARGS__>(body)>();
#include "quillcore/core/exports.def"
#undef QX
#undef QX_EACH
#undef SurfaceMemberExport
}
