/* The libvips functions the program calls (vips_functions.inc), as entry points that load libvips
   the first time one is called: libvips and the dozens of libraries it needs are then not loaded,
   and their symbols not bound, before the program's window is on screen. Each entry jumps through
   its slot, which holds its binder until tovra_vips_bind has filled every slot with the function
   itself; a binder keeps the caller's argument registers (variadic ones included) for that jump. */

        .set vips_function_count, 0
        .macro vips_entry name
        .text
        .globl \name
        .type \name, @function
\name:
        jmp *tovra_vips_slots+8*vips_function_count(%rip)
bind_\name:
        pushq $vips_function_count
        jmp bind_vips
        .size \name, .-\name
        .section .data.rel.local,"aw"
        .quad bind_\name
        .set vips_function_count, vips_function_count+1
        .endm

        .section .data.rel.local,"aw"
        .balign 8
        .globl tovra_vips_slots
        .hidden tovra_vips_slots
tovra_vips_slots:
#define VIPS_FUNCTION(name) vips_entry name;
#include "images/vips_functions.inc"
        .size tovra_vips_slots, .-tovra_vips_slots

        .text
/* On entry the slot's index is on the stack, above the caller's return address. */
bind_vips:
        pushq %rdi
        pushq %rsi
        pushq %rdx
        pushq %rcx
        pushq %r8
        pushq %r9
        pushq %rax
        subq $136, %rsp
        movdqu %xmm0, 0(%rsp)
        movdqu %xmm1, 16(%rsp)
        movdqu %xmm2, 32(%rsp)
        movdqu %xmm3, 48(%rsp)
        movdqu %xmm4, 64(%rsp)
        movdqu %xmm5, 80(%rsp)
        movdqu %xmm6, 96(%rsp)
        movdqu %xmm7, 112(%rsp)
        call tovra_vips_bind@PLT
        movdqu 0(%rsp), %xmm0
        movdqu 16(%rsp), %xmm1
        movdqu 32(%rsp), %xmm2
        movdqu 48(%rsp), %xmm3
        movdqu 64(%rsp), %xmm4
        movdqu 80(%rsp), %xmm5
        movdqu 96(%rsp), %xmm6
        movdqu 112(%rsp), %xmm7
        addq $136, %rsp
        popq %rax
        popq %r9
        popq %r8
        popq %rcx
        popq %rdx
        popq %rsi
        popq %rdi
        popq %r11
        leaq tovra_vips_slots(%rip), %r10
        jmp *(%r10,%r11,8)

        .section .note.GNU-stack,"",@progbits
