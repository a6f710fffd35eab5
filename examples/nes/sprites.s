; A complete NROM program (16 KiB PRG, 8 KiB CHR) that animates the kid of
; examples/sprites.png, a sheet of four 24x32 frames, converted by one call:
;
;   lumarc -s --metasprites sprites_meta.s --frame 24x32 --origin 12,32 \
;          --palette sprites_pal.s --label kid sprites.png sprites_tiles.s
;
; sprites_tiles.s  each distinct sprite tile once (label kid): pattern table 0
; sprites_meta.s   each frame as OAM entries (kid_metasprite_0 to 3), each
;                  entry x offset, y offset, tile, attributes, the list ended
;                  by an x of $80; and kid_metasprites, their addresses
; sprites_pal.s    the sheet's 4 colours as NES colour numbers (kid_palette)
;
; The origin 12,32 is the middle of the kid's feet, so the offsets are
; signed (x from -12, y from -32) and the mirrored frames turn about it. A
; new frame comes every 16 vblanks; `draw` walks the frame's entries into
; the OAM copy at $0200, and the NMI sends that page to the PPU's OAM.

.include "nrom.inc"

oam       = $0200               ; the page OAM DMA copies: 64 entries of
                                ; y, tile, attributes, x

; Where the origin of every frame is drawn, in pixels (OAM's y: the line
; above the sprite's top).
KID_X     = 128
KID_Y     = 160
FRAME_VBLANKS = 16              ; each frame shows this long

; Zero page
entries   = $00                 ; 2 bytes: the frame's metasprite
frame     = $10                 ; the frame drawn next or last, 0 to 3
shown     = $11                 ; the frame whose entries fill the OAM copy,
                                ; $FF while `draw` writes it
vblanks   = $12                 ; counted up by the NMI
wait      = $13                 ; vblanks left for the frame shown

.segment "CODE"
reset:
        lda #$FF                ; no frame drawn yet (RAM starts undefined)
        sta shown
        .include "startup.inc"

        lda #0
        sta frame
        sta vblanks
        jsr draw
        lda #FRAME_VBLANKS
        sta wait
        bit PPUSTATUS           ; wait for a vblank, so that the NMI turned on
@vblank:                        ; next comes at the start of the following one
        bit PPUSTATUS
        bpl @vblank
        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        lda #%10000000          ; NMI at each vblank; 8x8 sprites from
        sta PPUCTRL             ; pattern table 0
        lda #%00010100          ; show the sprites, also in the left column;
        sta PPUMASK             ; no background: the backdrop colour

@next:
        lda vblanks
@tick:
        cmp vblanks             ; wait for the next NMI
        beq @tick
        dec wait
        bne @next
        lda #FRAME_VBLANKS
        sta wait
        lda frame
        clc
        adc #1
        and #3
        sta frame
        jsr draw                ; right after the NMI: done long before the next
        jmp @next

; Writes frame `frame`'s entries to the OAM copy, the position added, and
; hides every slot after them (all four bytes $FF: y $FF is below the
; screen).
draw:
        lda #$FF
        sta shown
        lda frame
        asl a
        tax
        lda kid_metasprites,x
        sta entries
        lda kid_metasprites + 1,x
        sta entries + 1
        ldx #0                  ; the OAM slot's first byte
        ldy #0                  ; the entry's first byte
@entry:
        lda (entries),y         ; x offset, or $80: the end
        cmp #$80
        beq @rest
        clc
        adc #KID_X              ; signed offset, so the carry does not matter
        sta oam + 3,x
        iny
        lda (entries),y         ; y offset
        clc
        adc #KID_Y
        sta oam,x
        iny
        lda (entries),y         ; tile
        sta oam + 1,x
        iny
        lda (entries),y         ; attributes: sub-palette and flips
        sta oam + 2,x
        iny
        inx
        inx
        inx
        inx
        bne @entry              ; X wraps after 64 entries: OAM is full
        beq @done
@rest:
        lda #$FF
@hide:
        sta oam,x
        inx
        bne @hide
@done:
        lda frame
        sta shown
        rts

nmi:
        pha
        lda #0
        sta OAMADDR
        lda #>oam
        sta OAMDMA              ; 256 bytes from $0200 to the PPU's OAM
        inc vblanks
        pla
irq:
        rti

; startup.inc copies these 32 bytes to $3F00: the background sub-palettes,
; of which only the backdrop (entry 0, the sheet's colour 0) shows, and the
; sprite sub-palettes, of which the kid uses 0. Each copy of kid_palette
; needs a scope of its own.
palette:
        .scope background
        .include "sprites_pal.s"
        .endscope
        .res 12, $0F            ; background sub-palettes 1-3, unused
        .scope sprites
        .include "sprites_pal.s"
        .endscope
        .res 12, $0F            ; sprite sub-palettes 1-3, unused
.assert * - palette = 32, error, "sprites_pal.s must hold 4 bytes"

        .include "sprites_meta.s"

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
        .include "sprites_tiles.s"
.assert * - kid <= 4096, error, "more than 256 tiles: pattern table 0 cannot hold them"
