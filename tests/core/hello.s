! Smallest SH-3 fixture: proves the assembler and linker are wired up.
    .text
    mov     #1, r0
    add     #2, r0
loop:
    bra     loop
    nop
