-- Run by fceux with examples/nes's level.nes. Each time the camera the
-- program last gave the PPU (RAM $02-$03, `shown`) is one of the x
-- positions in $LEVEL_AT (a comma-separated list), writes to
-- $LEVEL_DUMP/atX.dump, one after the other:
--   both nametables with their attribute tables ($2000-$27FF, 2048 bytes);
--   the palettes ($3F00-$3F1F, 32 bytes);
--   the OAM copy ($0200-$02FF, 256 bytes), which the program has already
--   filled for the next frame's camera;
--   shown and that camera (RAM $00-$01), 2 bytes each, low byte first;
--   the screen as NES colour numbers (256x240 bytes, row by row), drawn
--   with the scroll `shown`.
-- A frame ends after the picture is drawn and before the next NMI, so all
-- of it belongs together. After the last position, or after 1200 frames,
-- fceux ends. RAM holds fceux's fill pattern at power on, so `shown`
-- counts only once the program has set it to $FFFF.
local folder = os.getenv("LEVEL_DUMP") or "."
local wanted, left, started = {}, 0, false
for x in string.gmatch(os.getenv("LEVEL_AT") or "0", "%d+") do
    wanted[tonumber(x)] = true
    left = left + 1
end

local function dump(x)
    local bytes = {}
    local function add(byte)
        bytes[#bytes + 1] = string.char(byte)
    end
    for i = 0x2000, 0x27FF do
        add(ppu.readbyte(i))
    end
    for i = 0x3F00, 0x3F1F do
        add(ppu.readbyte(i))
    end
    for i = 0x0200, 0x02FF do
        add(memory.readbyte(i))
    end
    for i = 0x02, 0x03 do
        add(memory.readbyte(i))
    end
    for i = 0x00, 0x01 do
        add(memory.readbyte(i))
    end
    for y = 0, 239 do
        for x = 0, 255 do
            local _, _, _, colour = emu.getscreenpixel(x, y, true)
            add(colour)
        end
    end
    local file = assert(io.open(folder .. "/at" .. x .. ".dump", "wb"))
    file:write(table.concat(bytes))
    file:close()
end

emu.speedmode("maximum")
for frame = 1, 1200 do
    emu.frameadvance()
    local shown = memory.readbyte(0x02) + 256 * memory.readbyte(0x03)
    started = started or shown == 0xFFFF
    if started and wanted[shown] then
        dump(shown)
        wanted[shown] = nil
        left = left - 1
        if left == 0 then
            break
        end
    end
end
emu.exit()
