# The part of VR.COM that stays in memory: the handlers of interrupts 16h
# (keyboard calls), 09h (keyboard), 08h (timer) and 1Bh (Ctrl-Break).
# Interrupt 16h answers functions 80h to 87h from the macro table and
# hands every other function on to the handler it replaced, flags and
# registers untouched. Before the
# keyboard functions 00h, 01h, 10h and 11h, after function 05h, after the
# keyboard interrupt has stored a key and after each timer tick, the macro
# player brings the BIOS keyboard buffer up to date (resident/player.h):
# so the BIOS's own functions, and DOS and programs reading the buffer,
# hand out the macro's keys. A key 05h stuffs that the player refuses is
# answered AL = 1, as the BIOS answers when its buffer is full. Ctrl-Break
# (interrupt 1Bh) is noted and handed on; the next pump stops the macro.
#
# The C++ code runs on the resident stack with DS = ES = SS = this segment
# and FS = 0040h (the BIOS data area). The busy flag, set with interrupts
# off, keeps out every call that arrives while that code runs (it lets
# interrupts in while it walks or moves the table): such a call goes
# straight on to the handler below, and an interrupt that finds the flag
# set leaves the buffer to the next pump. The caller's 256-byte buffer at
# ES:DI is copied in (83h to 85h) and back out (85h only: no other
# function has a buffer to fill).
    .code16
    .section .text.vr_resident, "ax"
    .globl vr_marker, vr_old_vectors, vr_isr, vr_int09, vr_int08, vr_int1b
    .globl vr_guard, vr_stack, vr_stack_top, vr_guard_size
# The resident stack starts in the PSP, in the bytes from 5Ch on (the FCBs
# and the command tail) that DOS has no more use for once the program stays
# resident, and goes on over the start-up jump at 100h into the block
# below (vr.ld puts it right behind that jump); it holds nothing between
# calls, so whatever writes there meanwhile does no harm. Interrupts come
# in on it while the table is walked, so besides the player's own use it
# has room for the handlers they run: the BIOS's, the disk's and those of
# programs loaded later. The guard below it keeps an overflow off the
# PSP's own fields; the installer fills both with a pattern, and the DOS
# tests read them to see how deep the stack has been used. 376 bytes in
# all: the resident's own deepest use, about 115 bytes (a record stored
# through 83h that moves the table, with interrupts on), leaves 256 bytes
# and more for the handlers that nest on it.
    .set vr_guard, 0x5c
    .set vr_guard_size, 8
    .set vr_stack, vr_guard + vr_guard_size
    .set stack_block, 216
    .section .stack.vr_resident, "aw"
    .balign 2
    .space stack_block
vr_stack_top:
    .set bios_data_segment, 0x40
    .set signature, 0x5652

    .section .data.vr_resident, "aw"
# Compared byte for byte by VR /U, /ON and /OFF to recognise an installed
# copy of this very build.
vr_marker:
    .ascii "VRKIT3"
    .byte 0
# The handlers replaced: interrupts 16h, 09h, 08h and 1Bh, offset and
# segment.
vr_old_vectors:
    .word 0, 0, 0, 0, 0, 0, 0, 0
    .set old16, vr_old_vectors
    .set old09, vr_old_vectors + 4
    .set old08, vr_old_vectors + 8
    .set old1b, vr_old_vectors + 12
caller_ss:
    .word 0
caller_esp:
    .long 0
vr_busy:
    .word 0

    .section .text.vr_resident, "ax"

vr_isr:
    cmpb $0x80, %ah
    jae 1f
    cmpb $0x05, %ah
    je stuffed
    pushw %ax                       # 00h, 01h, 10h and 11h: 01h at most
    andb $0xef, %ah                 # once bit 4 is cleared
    cmpb $0x01, %ah
    popw %ax
    jbe keyboard
chain:
    ljmp *%cs:old16
1:  cmpb $0x87, %ah
    ja chain
    jb 4f
# Function 87h is answered even while the resident is busy: a program may
# look for it from any interrupt.
    movw $signature, %ax
    iret
4:
# Functions 80h to 87h: vr_answer(AX, CX) with the buffer copied through.
    btsw $0, %cs:vr_busy
    jc chain
    sti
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
    movb $0, %cs:vr_busy
    iret

# Functions 00h, 01h, 10h, 11h: the buffer is brought up to date, then the
# handler below answers from it, waiting for a key if it has to.
keyboard:
    call pump
    jmp chain

# Function 05h: the key goes into the buffer below; then it is examined,
# and AL = 1 when the player refused it (the BIOS's own AL = 1 stays).
stuffed:
    pushfw
    lcall *%cs:old16
    movb $0, %cs:vr_refused
    movb $1, %cs:vr_quiet
    call pump
    movb $0, %cs:vr_quiet
    cmpb $0, %cs:vr_refused
    je 2f
    movb $1, %al
2:  iret

# Ctrl-Break: noted for the next pump, then handed on.
vr_int1b:
    movb $1, %cs:vr_break
    ljmp *%cs:old1b

# The keyboard and the timer interrupts: their handler first.
vr_int09:
    pushfw
    lcall *%cs:old09
    jmp 1f
vr_int08:
    pushfw
    lcall *%cs:old08
1:  call pump
    iret

# Runs the player unless the resident is busy; called with interrupts
# off, which are off again on return, so that an interrupt that stores a
# key finds the resident no longer busy; every register is kept.
pump:
    btsw $0, %cs:vr_busy
    jc 1f
    pushal
    movl $vr_pump, %ebx
    call own_stack
    popal
    movb $0, %cs:vr_busy
1:  ret

# Calls the C++ routine at EBX with EAX, EDX, ECX (-mregparm=3) on the
# resident stack, with DS = ES = CS and FS = 0040h; EAX comes back, ECX
# and EDX are lost, every other register is kept. The routine starts with
# interrupts off and may return with them on.
own_stack:
    cli
    movw %ss, %cs:caller_ss
    movl %esp, %cs:caller_esp
    pushw %cs
    popw %ss
    movl $vr_stack_top, %esp
    pushw %ds
    pushw %es
    pushw %fs
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    pushw $bios_data_segment
    popw %fs
    cld
    calll *%ebx
    popw %fs
    popw %es
    popw %ds
    movw %cs:caller_ss, %ss
    movl %cs:caller_esp, %esp
    ret

    .section .note.GNU-stack, "", @progbits
