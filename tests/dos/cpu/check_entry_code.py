"""Disassembles, as 8086 code, the path each .COM file takes from its
entry to the end of the CPU check (the start-up code's cpu_checked), and
fails on anything an 8086 cannot run there: an operand or address size
prefix, an opcode of the 80186 or later, a jump out of the path, or any
instruction the check has no need of (an interrupt other than DOS's 21h,
a segment register load). The message it prints is checked too.

usage: check_entry_code.py PROGRAM.ELF PROGRAM.COM [PROGRAM.ELF PROGRAM.COM]..."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import dosbox  # noqa: E402

LOAD = 0x100
MESSAGE = b"This program needs an 80386 or later.\r\n$"
# What the check is made of; any other mnemonic is a fault.
ALLOWED = {"cld", "pushf", "popf", "push", "pop", "mov", "and", "or", "cmp", "test",
           "je", "jne", "jmp", "int"}
# First bytes an 8086 does not run as the 386 does: 0Fh (POP CS on an 8086,
# the two-byte opcodes later), 60h-6Fh (80186 and 386 opcodes, the FS, GS
# and size prefixes), C0h/C1h (shifts by an immediate count), C8h/C9h
# (ENTER, LEAVE).
NOT_8086 = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9} | set(range(0x60, 0x70))
LINE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(\S+)\s*(.*)$")


def symbols(elf):
    """Every symbol of the ELF image with its address, from one nm call."""
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    parts = (line.split() for line in out.splitlines())
    return {p[2]: int(p[0], 16) for p in parts if len(p) == 3}


def disassemble(com, start, stop):
    """(address, bytes, mnemonic, operands) of each instruction in [start, stop)."""
    out = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=%#x" % LOAD,
         "--start-address=%#x" % start, "--stop-address=%#x" % stop, com],
        capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        match = LINE.match(line)
        if match:
            code = bytes(int(b, 16) for b in match.group(2).split())
            found.append((int(match.group(1), 16), code, match.group(3), match.group(4)))
    return found


def check_instructions(instructions, start, stop):
    problems = []
    for address, code, mnemonic, operands in instructions:
        where = "%04x: %s %s" % (address, mnemonic, operands)
        if code[0] in NOT_8086:
            problems.append("%s: opcode %02Xh is not 8086 code" % (where, code[0]))
        elif mnemonic not in ALLOWED:
            problems.append("%s: not part of the check" % where)
        elif "%e" in operands or "%fs" in operands or "%gs" in operands:
            problems.append("%s: a 386 register" % where)
        elif mnemonic == "int" and operands != "$0x21":
            problems.append("%s: an interrupt other than 21h" % where)
        elif mnemonic == "mov" and re.search(r",%(cs|ds|es|ss)$", operands):
            problems.append("%s: loads a segment register" % where)
        elif mnemonic == "pop" and operands in ("%ds", "%es", "%ss"):
            problems.append("%s: loads a segment register" % where)
        elif mnemonic.startswith("j"):
            target = int(operands, 16)
            if not start <= target <= stop:
                problems.append("%s: jumps out of the check" % where)
    return problems


def check(elf, com):
    address = symbols(elf)
    missing = {"_start", "start_up", "cpu_checked", "needs_386"} - address.keys()
    if missing:
        return ["no symbol %s in %s" % (", ".join(sorted(missing)), elf)]
    start, stop = address["start_up"], address["cpu_checked"]
    problems = []
    entry = disassemble(com, address["_start"], address["_start"] + 3)
    if len(entry) != 1 or entry[0][2] != "jmp" or int(entry[0][3], 16) != start:
        problems.append("the entry is not one jump to start_up: %r" % (entry,))
    else:
        problems += check_instructions(entry, start, start)
    body = disassemble(com, start, stop)
    if not body or body[-1][0] + len(body[-1][1]) != stop:
        problems.append("the disassembly does not reach cpu_checked")
    problems += check_instructions(body, start, stop)
    if not any(i[2] == "int" for i in body):
        problems.append("the check never calls DOS")
    with open(com, "rb") as f:
        image = f.read()
    at = address["needs_386"] - LOAD
    if image[at:at + len(MESSAGE)] != MESSAGE:
        problems.append("the message at needs_386 is %r" % image[at:at + len(MESSAGE)])
    return problems


def main():
    args = sys.argv[1:]
    if not args or len(args) % 2:
        print(__doc__)
        return 2
    results = []
    for elf, com in zip(args[0::2], args[1::2]):
        results.append((os.path.basename(com), check(elf, com)))
    return dosbox.report(results)


if __name__ == "__main__":
    sys.exit(main())
