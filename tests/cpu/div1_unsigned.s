! Unsigned 32 / 16 division with DIV1: r0 = r0 / r1 (quotient below
! 0x10000), the remainder left in the upper half of r0 before the final
! rotate.

        .text
        .org    0x000
        shll16  r1
        div0u
        .rept   16
        div1    r1,r0
        .endr
        rotcl   r0
        extu.w  r0,r0
        nop
