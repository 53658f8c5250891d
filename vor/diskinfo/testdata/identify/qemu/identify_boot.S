# A boot sector that sends IDENTIFY DEVICE (0xEC) to the primary master and IDENTIFY PACKET DEVICE
# (0xA1) to the secondary master, and prints both 256-word blocks in hex on COM1, 8 words a line.
        .code16
        .globl _start
_start:
        cli
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss
        movw $0x7c00, %sp
        movw $0x1f0, %bx
        movb $0xec, %cl
        call identify
        movw $0x170, %bx
        movb $0xa1, %cl
        call identify
        movw $0x604, %dx      # ISA debug exit / ACPI shutdown for qemu
        movw $0x2000, %ax
        outw %ax, %dx
1:      hlt
        jmp 1b

# bx = base port, cl = command
identify:
        movw %bx, %dx
        addw $6, %dx
        movb $0xa0, %al
        outb %al, %dx
        call wait_notbusy
        movw %bx, %dx
        addw $7, %dx
        movb %cl, %al
        outb %al, %dx
        call wait_notbusy
        movw %bx, %dx
        addw $7, %dx
        inb %dx, %al
        testb $0x08, %al
        jz nodata
        movw $256, %si
        xorw %di, %di
2:      movw %bx, %dx
        inw %dx, %ax
        call hexword
        incw %di
        testw $7, %di
        jnz 3f
        movb $'\n', %al
        call putc
        jmp 4f
3:      movb $' ', %al
        call putc
4:      decw %si
        jnz 2b
        movb $'=', %al
        call putc
        movb $'\n', %al
        call putc
        ret
nodata:
        movb $'!', %al
        call putc
        movb $'\n', %al
        call putc
        ret

wait_notbusy:
        movw %bx, %dx
        addw $7, %dx
5:      inb %dx, %al
        testb $0x80, %al
        jnz 5b
        ret

# ax -> 4 hex digits
hexword:
        pushw %cx
        movw %ax, %bp
        movw $4, %cx
6:      rolw $4, %bp
        movw %bp, %ax
        andb $0x0f, %al
        addb $'0', %al
        cmpb $'9', %al
        jbe 7f
        addb $('a' - '9' - 1), %al
7:      call putc
        loop 6b
        popw %cx
        ret

putc:
        pushw %dx
        pushw %ax
        movw $0x3fd, %dx
8:      inb %dx, %al
        testb $0x20, %al
        jz 8b
        popw %ax
        movw $0x3f8, %dx
        outb %al, %dx
        popw %dx
        ret

        .org 510
        .byte 0x55, 0xaa
