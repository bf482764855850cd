// The starter textures' PNG files, carried whole: draw_starter_textures writes them when the program
// is built (script/starter_textures/main.cpp) and they are found on the assembler's include path.
// The bytes follow one another in the order of kStarterTextureNames; the sizes say where each ends.

    .macro starter_texture name
.L\name\()_begin:
    .incbin "\name\().png"
.L\name\()_end:
    .endm

    .section .rodata.zerel_starter_textures, "a"
    .global zerel_starter_texture_bytes
    .type zerel_starter_texture_bytes, %object
zerel_starter_texture_bytes:
    starter_texture concrete_albedo
    starter_texture brick_albedo
    starter_texture metal_albedo
    starter_texture concrete_normal
    starter_texture brick_normal
    starter_texture metal_normal
    .size zerel_starter_texture_bytes, . - zerel_starter_texture_bytes

    .section .rodata.zerel_starter_texture_sizes, "a"
    .balign 8
    .global zerel_starter_texture_sizes
    .type zerel_starter_texture_sizes, %object
zerel_starter_texture_sizes:
    .quad .Lconcrete_albedo_end - .Lconcrete_albedo_begin
    .quad .Lbrick_albedo_end - .Lbrick_albedo_begin
    .quad .Lmetal_albedo_end - .Lmetal_albedo_begin
    .quad .Lconcrete_normal_end - .Lconcrete_normal_begin
    .quad .Lbrick_normal_end - .Lbrick_normal_begin
    .quad .Lmetal_normal_end - .Lmetal_normal_begin
    .size zerel_starter_texture_sizes, . - zerel_starter_texture_sizes

    // No executable stack for the programs that link this.
    .section .note.GNU-stack, "", %progbits
