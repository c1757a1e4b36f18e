// Draws the page's logo and writes public/tovra-logo.png and public/idrevan-logo.ico.
// Run once by hand (node scripts/make-icons.mjs); the outputs are committed.
import { deflateSync } from "node:zlib";
import { writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const out = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "public");

function clamp01(v) {
  return Math.min(1, Math.max(0, v));
}

// Coverage of the mark at (x, y) in unit coordinates: a rounded tile, a ring and a centre spark.
function sample(x, y) {
  const cx = x - 0.5;
  const cy = y - 0.5;
  const r = 0.2;
  const qx = Math.abs(cx) - (0.5 - r);
  const qy = Math.abs(cy) - (0.5 - r);
  const tile = Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  const dist = Math.hypot(cx, cy);
  const ring = Math.abs(dist - 0.26) - 0.045;
  const spark = Math.abs(cx) + Math.abs(cy) - 0.1;
  return { tile, ring, spark, y };
}

function render(size) {
  const pixels = Buffer.alloc(size * size * 4);
  const grid = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const s = sample((px + (sx + 0.5) / grid) / size, (py + (sy + 0.5) / grid) / size);
          if (s.tile > 0) continue;
          let cr = 20 + 16 * s.y, cg = 20 + 16 * s.y, cb = 24 + 18 * s.y;
          if (s.ring < 0 || s.spark < 0) {
            cr = 255; cg = 141 + 40 * (1 - s.y); cb = 92;
          }
          r += cr; g += cg; b += cb; a += 1;
        }
      }
      const n = grid * grid;
      const o = (py * size + px) * 4;
      const cover = a / n;
      pixels[o] = a ? Math.round(r / a) : 0;
      pixels[o + 1] = a ? Math.round(g / a) : 0;
      pixels[o + 2] = a ? Math.round(b / a) : 0;
      pixels[o + 3] = Math.round(clamp01(cover) * 255);
    }
  }
  return pixels;
}

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
// A 32-bit BMP icon image: BITMAPINFOHEADER, bottom-up BGRA rows, then an all-zero AND mask.
function bmpImage(size, pixels) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  const color = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const from = (y * size + x) * 4;
      const to = ((size - 1 - y) * size + x) * 4;
      color[to] = pixels[from + 2];
      color[to + 1] = pixels[from + 1];
      color[to + 2] = pixels[from];
      color[to + 3] = pixels[from + 3];
    }
  }
  const maskRow = Math.ceil(size / 32) * 4;
  return Buffer.concat([header, color, Buffer.alloc(maskRow * size)]);
}
function ico(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(data.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...images.map((image) => image.data)]);
}

mkdirSync(out, { recursive: true });
writeFileSync(path.join(out, "tovra-logo.png"), png(512, render(512)));
const icoImages = [16, 24, 32, 48, 64, 96, 128, 256].map((size) => ({ size, data: bmpImage(size, render(size)) }));
icoImages.push({ size: 512, data: png(512, render(512)) });
writeFileSync(path.join(out, "idrevan-logo.ico"), ico(icoImages));
