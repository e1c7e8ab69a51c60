# TYPER's timer hook (interrupt 1Ch): puts the keys of its list into the
# BIOS keyboard buffer, as the keyboard interrupt stores typed keys, until
# the list is done: on a tick that finds the buffer empty, up to ty_burst
# keys (a typist waits for the program to take what it typed).
    .code16
    .section .data.typer, "aw"
    .globl ty_old1c, ty_keys, ty_count, ty_burst, ty_isr1c
ty_old1c:
    .word 0, 0
ty_burst:
    .word 1
ty_left:
    .word 0
ty_count:
    .word 0
ty_next:
    .word 0
    .set max_keys, 1024
ty_keys:
    .space 2 * max_keys

    .section .text.typer, "ax"
ty_isr1c:
    pushw %ax
    pushw %bx
    pushw %si
    pushw %ds
    pushw %es
    pushw %cs
    popw %ds
    movw $0x40, %ax
    movw %ax, %es
    movw %es:0x1a, %ax
    cmpw %es:0x1c, %ax
    jne 3f
    movw ty_burst, %ax
    movw %ax, ty_left
1:  cmpw $0, ty_left
    je 3f
    movw ty_next, %si
    cmpw ty_count, %si
    jae 3f
    movw %es:0x1c, %bx
    movw %bx, %ax
    addw $2, %ax
    cmpw %es:0x82, %ax
    jb 2f
    movw %es:0x80, %ax
2:  cmpw %es:0x1a, %ax
    je 3f                           # the buffer is full: next tick
    shlw $1, %si
    pushw %ax
    movw ty_keys(%si), %ax
    movw %ax, %es:(%bx)
    popw %ax
    movw %ax, %es:0x1c
    incw ty_next
    decw ty_left
    jmp 1b
3:  popw %es
    popw %ds
    popw %si
    popw %bx
    popw %ax
    ljmp *%cs:ty_old1c

    .section .note.GNU-stack, "", @progbits
