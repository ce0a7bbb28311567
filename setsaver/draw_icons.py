# Draws the program icons (three sizes each): python3 draw_icons.py setsaver.ico ../uninstall/uninstall.ico
import struct, sys
def image(size, pixel):
    # 32-bit BGRA DIB, bottom-up, followed by a 1-bit AND mask (all zero: alpha decides)
    rows = []
    for y in range(size - 1, -1, -1):
        row = b''
        for x in range(size):
            r, g, b, a = pixel(x / size, y / size)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b''.join(rows) + bytes(mask_row * size)
def ico(sizes, pixel, path):
    images = [image(s, pixel) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    open(path, 'wb').write(out + b''.join(images))
def flag(u, v):
    # a pole on the left, a red flag with a white stripe, transparent elsewhere
    if 0.12 <= u < 0.2 and 0.06 <= v < 0.96: return (90, 60, 30, 255)
    if 0.2 <= u < 0.9 and 0.1 <= v < 0.55:
        if 0.28 <= v < 0.37: return (255, 255, 255, 255)
        return (200, 20, 40, 255)
    return (0, 0, 0, 0)
def removal(u, v):
    # the flag over a teal disc with a white bar: taking it down
    du, dv = u - 0.5, v - 0.5
    if du * du + dv * dv < 0.22:
        if 0.62 <= v < 0.74 and 0.22 <= u < 0.78: return (255, 255, 255, 255)
        f = flag(u * 1.1 - 0.02, v * 1.4 - 0.05)
        if f[3]: return f
        return (0, 128, 128, 255)
    return (0, 0, 0, 0)
ico([16, 32, 48], flag, sys.argv[1])
ico([16, 32, 48], removal, sys.argv[2])
