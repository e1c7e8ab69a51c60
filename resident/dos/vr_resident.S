# The part of VR.COM that stays in memory: the interrupt 16h handler. It
# answers functions 80h to 87h from the macro table, serves the keyboard
# functions 00h, 01h, 10h and 11h through the macro player, and hands every
# other function, flags and registers untouched, to the handler it replaced.
#
# The C++ code runs on the resident stack with DS = ES = SS = this segment
# and interrupts off, so nothing nests on that stack; the busy flag makes a
# call that arrives meanwhile anyway (from an NMI, say) chain straight on.
# The BIOS calls the player asks for are made on the caller's stack with
# the resident stack given up, since a BIOS read waits for the user with
# interrupts on. The caller's 256-byte buffer at ES:DI is copied in (83h to
# 85h) and back out (85h only: no other function has a buffer to fill).
    .code16
    .section .text.vr_resident, "ax"
    .globl vr_marker, vr_old_vector, vr_isr
    .globl vr_guard, vr_stack, vr_stack_top, vr_stack_size, vr_guard_size
# The resident stack lies in the PSP, in the bytes from 5Ch on (the FCBs
# and the command tail) that DOS has no more use for once the program stays
# resident; it holds nothing between calls, so whatever writes there
# meanwhile does no harm. The guard below it keeps an overflow off the
# PSP's own fields; the installer fills both with a pattern, and the DOS
# tests read them to see how deep the stack has been used.
    .set vr_guard, 0x5c
    .set vr_guard_size, 16
    .set vr_stack, vr_guard + vr_guard_size
    .set vr_stack_top, 0x100
    .set vr_stack_size, vr_stack_top - vr_stack
    .set zero_flag, 0x40
    # What vr_keyboard answers besides AX (vr_resident.cpp).
    .set answer_none_bit, 16
    .set answer_ask_bit, 17

    .section .data.vr_resident, "aw"
# Compared byte for byte by VR /U, /ON and /OFF to recognise an installed
# copy of this very build.
vr_marker:
    .ascii "VR-KIT2"
    .byte 0
vr_old_vector:
    .word 0, 0
caller_ss:
    .word 0
caller_esp:
    .long 0
vr_busy:
    .byte 0

    .section .text.vr_resident, "ax"

vr_isr:
    cmpb $0x80, %ah
    jae 1f
    cmpb $0x01, %ah
    jbe keyboard
    cmpb $0x10, %ah
    je keyboard
    cmpb $0x11, %ah
    je keyboard
chain:
    ljmp *%cs:vr_old_vector
1:  cmpb $0x87, %ah
    ja chain

# Functions 80h to 87h: vr_answer(AX, CX) with the buffer copied through.
    cli
    cmpb $0, %cs:vr_busy
    jne chain
    pushal
    pushw %ds
    pushw %es
    movw %sp, %bp
    cld
    cmpb $0x83, %ah
    jb 2f
    cmpb $0x85, %ah
    ja 2f
    pushw %es
    popw %ds
    movw %di, %si
    pushw %cs
    popw %es
    movw $vr_buffer, %di
    movw $256, %cx
    rep movsb
2:  movzwl 32(%bp), %eax            # the caller's AX and CX, from pushal
    movzwl 28(%bp), %edx
    movl $vr_answer, %ebx
    call own_stack
    cmpb $0x85, 33(%bp)
    movw %ax, 32(%bp)
    jne 3f
    movw (%bp), %es
    movw 4(%bp), %di
    pushw %cs
    popw %ds
    movw $vr_buffer, %si
    movw $256, %cx
    rep movsb
3:  popw %es
    popw %ds
    popal
    iret

# Functions 00h, 01h, 10h, 11h: vr_keyboard(request, BIOS AX, BIOS ZF) until
# it answers; each BIOS call it asks for goes to the old handler from here.
# SI holds the request: the caller's function, and the BIOS function asked
# last in its high byte (FFh: none yet).
keyboard:
    cli
    cmpb $0, %cs:vr_busy
    jne chain
    pushal
    movw %sp, %bp
    movzbl %ah, %esi
    orw $0xff00, %si
    xorl %edx, %edx
    xorl %ecx, %ecx
4:  movl %esi, %eax
    movl $vr_keyboard, %ebx
    call own_stack
    btl $answer_ask_bit, %eax
    jnc 5f
    movw %ax, %dx
    movw %si, %cx
    movb %dh, %ch
    movw %cx, %si
    pushfw
    lcall *%cs:vr_old_vector
    cli
    setz %cl
    movzbl %cl, %ecx
    movzwl %ax, %edx
    jmp 4b
5:  movw %ax, 28(%bp)
    btl $answer_none_bit, %eax
    jc 6f
    andw $~zero_flag, 36(%bp)
    jmp 7f
6:  orw $zero_flag, 36(%bp)
7:  popal
    iret

# Calls the C++ routine at EBX with EAX, EDX, ECX (-mregparm=3) on the
# resident stack, with DS = ES = CS and interrupts off; EAX comes back,
# ECX and EDX are lost, every other register is kept.
own_stack:
    movb $1, %cs:vr_busy
    movw %ss, %cs:caller_ss
    movl %esp, %cs:caller_esp
    pushw %cs
    popw %ss
    movl $vr_stack_top, %esp
    pushw %ds
    pushw %es
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    cld
    calll *%ebx
    popw %es
    popw %ds
    movw %cs:caller_ss, %ss
    movl %cs:caller_esp, %esp
    movb $0, %cs:vr_busy
    ret

    .section .note.GNU-stack, "", @progbits
