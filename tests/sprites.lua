-- Run by fceux with examples/nes's sprites.nes. The first time the program
-- marks a frame of the kid as drawn (RAM $11 = 0 to 3; $FF while it draws),
-- writes its OAM copy ($0200-$02FF, 256 bytes) to $SPRITES_DUMP/frameN.oam;
-- three frames later, once the PPU has drawn it, the screen as NES colour
-- numbers (256x240 bytes, row by row) to frameN.screen. After all four, or
-- after 600 frames without them, fceux ends. RAM holds fceux's fill pattern
-- at power on, so $11 counts only once the program has set it to $FF.
local folder = os.getenv("SPRITES_DUMP") or "."
local seen, screens, started = {}, 0, false

local function write(name, bytes)
    local file = assert(io.open(folder .. "/" .. name, "wb"))
    file:write(table.concat(bytes))
    file:close()
end

emu.speedmode("maximum")
for frame = 1, 600 do
    emu.frameadvance()
    local shown = memory.readbyte(0x11)
    started = started or shown == 0xFF
    if started and shown <= 3 then
        if not seen[shown] then
            local bytes = {}
            for i = 0, 255 do
                bytes[#bytes + 1] = string.char(memory.readbyte(0x0200 + i))
            end
            write("frame" .. shown .. ".oam", bytes)
            seen[shown] = frame
        elseif frame == seen[shown] + 3 then
            local bytes = {}
            for y = 0, 239 do
                for x = 0, 255 do
                    local _, _, _, colour = emu.getscreenpixel(x, y, true)
                    bytes[#bytes + 1] = string.char(colour)
                end
            end
            write("frame" .. shown .. ".screen", bytes)
            screens = screens + 1
            if screens == 4 then
                break
            end
        end
    end
end
emu.exit()
