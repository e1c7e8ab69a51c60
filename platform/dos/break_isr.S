# The handler put on interrupts 1Bh and 23h by fkeylabel: it returns at once,
# so a Ctrl-Break or Ctrl-C is left for the program to read as a key.
    .code16
    .section .text.break_isr, "ax"
    .globl break_isr
break_isr:
    iret
    .section .note.GNU-stack, "", @progbits
