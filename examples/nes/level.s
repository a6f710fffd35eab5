; A complete NROM program (16 KiB PRG, 8 KiB CHR, vertical mirroring) that
; scrolls through examples/world.png, a level four screens wide, one pixel
; a frame, and stops at its end. One lumarc call gives all its data:
;
;   lumarc -s --metatiles world-mt.s --metatile-layout arrays \
;          --map world-map.s --map-order columns \
;          --collision world-collision.png --palette world-pal.s \
;          --label world world.png world-chr.s
;
; world-chr.s  the distinct tiles (label world): pattern table 0
; world-mt.s   the metatiles as six arrays of one byte per metatile:
;              world_metatiles_tl, _tr, _bl, _br (tile numbers), _palette
;              (sub-palette 0-3) and _collision
; world-map.s  the metatile of every 16x16 place, column by column, top
;              first (world_map, 15 bytes a column)
; world-pal.s  the four sub-palettes' 16 NES colours (world_palette)
;
; The two nametables hold 32 metatile columns (512 pixels). The first 17
; are drawn with rendering off. Then, each time the camera reaches a
; multiple of 16 pixels, the column 16 metatiles further on, which comes
; into view in the next frame, is unpacked into a buffer, and the NMI
; writes it over a column out of view (in the second nametable at first,
; later the one that left the view 240 frames before): two tile columns,
; and the 8 attribute bytes it shares with its neighbour, from a copy in
; RAM (the PPU's cannot be read back while it draws).
;
; A sprite shows the collision byte of the metatile under its middle as a
; digit (0 air, 1 solid, 2 ladder, 3 water) in sprite sub-palette 0 to 3.

VERTICAL_MIRRORING = 1
.include "nrom.inc"

LEVEL_COLUMNS = 64              ; metatile columns: 1024 pixels
ROWS      = 15                  ; metatiles a column: 240 pixels
LAST_CAMERA = LEVEL_COLUMNS * 16 - 256  ; the last screen's left edge
PROBE_X   = 124                 ; the digit sprite's top-left on screen
PROBE_Y   = 180
PROBE_ROW = (PROBE_Y + 4) / 16  ; the metatile row under its middle
CTRL      = %10001000           ; NMI on, sprites from pattern table 1

oam       = $0200               ; the page OAM DMA copies
left      = $0300               ; 30 tiles a column, top first
right     = $0320
attributes = $0340              ; both attribute tables, 64 bytes each

; Zero page. tests/level.lua reads camera and shown.
camera    = $00                 ; 2 bytes: the level's x at the screen's left
shown     = $02                 ; 2 bytes: the camera the last NMI set
ptr       = $04                 ; 2 bytes: a column of the map
column    = $06                 ; the metatile column in the buffers
pending   = $07                 ; 1 while the NMI has the buffers to write
frames    = $08                 ; counted up by the NMI
base      = $09                 ; the column's top attribute byte in the copy
row       = $0A
quadrant  = $0B                 ; 0-3: which two bits of the attribute byte
bits      = $0C
temp      = $0D
high      = $0E                 ; the column's nametable address, high byte

.segment "CODE"
reset:
        lda #$FF                ; no frame shown yet (RAM starts undefined)
        sta shown
        sta shown + 1
        .include "startup.inc"

        lda #0
        ldx #127
:       sta attributes,x
        dex
        bpl :-
        sta pending
        sta camera
        sta camera + 1
        lda #$FF                ; y $FF is below the screen: no sprites
        ldx #0
:       sta oam,x
        inx
        bne :-

        lda #0                  ; the first screen and the column after it
@first:
        jsr prepare
        jsr send
        lda column
        clc
        adc #1
        cmp #17
        bne @first
        jsr probe

        bit PPUSTATUS           ; turn the picture on during a vblank
@vblank:
        bit PPUSTATUS
        bpl @vblank
        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        lda #CTRL
        sta PPUCTRL
        lda #%00011110          ; background and sprites, also in the left column
        sta PPUMASK

@frame:
        lda frames
@wait:
        cmp frames              ; wait for the next NMI
        beq @wait
        lda camera + 1
        cmp #>LAST_CAMERA
        bne @step
        lda camera
        cmp #<LAST_CAMERA
        beq @frame              ; the end: stand still
@step:
        inc camera
        bne :+
        inc camera + 1
:       lda camera
        and #15
        bne @probe
        jsr cameraColumn
        clc
        adc #16
        cmp #LEVEL_COLUMNS
        bcs @probe
        jsr prepare             ; long before the next NMI, which writes it
        lda #1
        sta pending
@probe:
        jsr probe
        jmp @frame

; A = the metatile column at the level's x camera + A (16 bits, under 1024).
cameraColumn:
        clc
        adc camera
        sta temp
        lda camera + 1
        adc #0
        asl a
        asl a
        asl a
        asl a
        sta bits
        lda temp
        lsr a
        lsr a
        lsr a
        lsr a
        ora bits
        rts

; ptr = world_map + 15 * A: the map's column A.
mapColumn:
        sta temp
        lda #0
        sta ptr + 1
        lda temp
        .repeat 4
        asl a
        rol ptr + 1
        .endrepeat
        sec                     ; 16 * A - A
        sbc temp
        bcs :+
        dec ptr + 1
:       clc
        adc #<world_map
        sta ptr
        lda ptr + 1
        adc #>world_map
        sta ptr + 1
        rts

; Unpacks metatile column A into left and right (its two tile columns) and
; into its two bits of each attribute byte in the copy.
prepare:
        sta column
        jsr mapColumn
        lda column              ; 16 metatile columns a nametable, 2 an
        and #%00010000          ; attribute byte: the copy's index is
        asl a                   ; 64 * nametable + (column & 15) / 2
        asl a
        sta base
        lda column
        and #%00001111
        lsr a
        ora base
        sta base
        ldy #0
@row:
        sty row
        lda (ptr),y
        tax                     ; X = the metatile
        tya
        asl a
        tay                     ; Y = its top tile's place in the buffers
        lda world_metatiles_tl,x
        sta left,y
        lda world_metatiles_bl,x
        sta left + 1,y
        lda world_metatiles_tr,x
        sta right,y
        lda world_metatiles_br,x
        sta right + 1,y
        lda row                 ; bits 0-1 top left, 2-3 top right, 4-5
        and #1                  ; bottom left, 6-7 bottom right
        asl a
        sta quadrant
        lda column
        and #1
        ora quadrant
        sta quadrant
        tay
        lda world_metatiles_palette,x
        cpy #0
        beq @placed
@shift:
        asl a
        asl a
        dey
        bne @shift
@placed:
        sta bits
        lda row                 ; 8 attribute bytes a row, one per 2 rows
        and #%11111110
        asl a
        asl a
        clc
        adc base
        tax
        ldy quadrant
        lda attributes,x
        and keep,y
        ora bits
        sta attributes,x
        ldy row
        iny
        cpy #ROWS
        bne @row
        rts

keep:   .byte %11111100, %11110011, %11001111, %00111111

; Writes the buffers to the PPU: called with rendering off or in the NMI.
send:
        bit PPUSTATUS           ; the address latch to its first byte
        lda #%00000100          ; PPUDATA steps 32: down a tile column
        sta PPUCTRL
        lda column              ; $2000 or $2400, the nametable
        and #%00010000
        lsr a
        lsr a
        ora #$20
        sta high
        sta PPUADDR
        lda column
        and #%00001111
        asl a
        sta temp                ; the left tile column
        sta PPUADDR
        ldx #0
:       lda left,x
        sta PPUDATA
        inx
        cpx #ROWS * 2
        bne :-
        lda high
        sta PPUADDR
        ldx temp
        inx
        stx PPUADDR
        ldx #0
:       lda right,x
        sta PPUDATA
        inx
        cpx #ROWS * 2
        bne :-
        lda #0                  ; PPUDATA steps 1 again
        sta PPUCTRL
        ldx base
        ldy #8
@attribute:
        lda high                ; $23C0 or $27C0, and the byte's place
        ora #$03
        sta PPUADDR
        txa
        and #%00111111
        ora #$C0
        sta PPUADDR
        lda attributes,x
        sta PPUDATA
        txa
        clc
        adc #8
        tax
        dey
        bne @attribute
        rts

; The digit sprite: the collision byte of the metatile under its middle,
; as its tile and its sub-palette.
probe:
        lda #PROBE_X + 4
        jsr cameraColumn
        jsr mapColumn
        ldy #PROBE_ROW
        lda (ptr),y
        tax
        lda world_metatiles_collision,x
        sta oam + 1
        and #3
        sta oam + 2
        lda #PROBE_Y - 1        ; OAM's y is the line above the sprite
        sta oam
        lda #PROBE_X
        sta oam + 3
        rts

; With a column to write, about 1900 of the vblank's 2270 CPU cycles: the
; 60 tiles, 8 attribute bytes and the OAM DMA (513).
nmi:
        pha
        txa
        pha
        tya
        pha
        lda pending
        beq :+
        jsr send
        lda #0
        sta pending
:       lda #0
        sta OAMADDR
        lda #>oam
        sta OAMDMA              ; 256 bytes from $0200 to the PPU's OAM
        bit PPUSTATUS           ; also clears the vblank flag: no second NMI
        lda camera              ; when CTRL turns NMIs back on below
        sta PPUSCROLL
        sta shown
        lda #0
        sta PPUSCROLL
        lda camera + 1          ; bit 8 of the x scroll picks the nametable
        sta shown + 1
        and #1
        ora #CTRL
        sta PPUCTRL
        inc frames
        pla
        tay
        pla
        tax
        pla
irq:
        rti

; startup.inc copies these 32 bytes to $3F00: the level's sub-palettes, then
; the digit's four, each a colour (1) on black (2).
palette:
        .include "world-pal.s"
.assert * - palette = 16, error, "world-pal.s must hold 16 bytes"
        .byte $22, $30, $0F, $0F ; 0 air: white
        .byte $22, $28, $0F, $0F ; 1 solid: yellow
        .byte $22, $2A, $0F, $0F ; 2 ladder: green
        .byte $22, $16, $0F, $0F ; 3 water: red

        .include "world-mt.s"
        .include "world-map.s"
.assert * - world_map = LEVEL_COLUMNS * ROWS, error, "world-map.s must be 64x15 places"

.segment "VECTORS"
        .word nmi, reset, irq

; An 8x8 tile from eight rows of pixels: set bits colour 1, the rest 2.
.macro digit r0, r1, r2, r3, r4, r5, r6, r7
        .byte r0, r1, r2, r3, r4, r5, r6, r7
        .byte <~r0, <~r1, <~r2, <~r3, <~r4, <~r5, <~r6, <~r7
.endmacro

.segment "CHARS"
        .include "world-chr.s"
.assert * - world <= 4096, error, "more than 256 tiles: pattern table 0 cannot hold them"
        .res 4096 - (* - world)
        digit $38, $44, $4C, $54, $64, $44, $38, $00 ; pattern table 1: 0 to 3
        digit $10, $30, $10, $10, $10, $10, $38, $00
        digit $38, $44, $04, $08, $10, $20, $7C, $00
        digit $78, $04, $04, $38, $04, $04, $78, $00
