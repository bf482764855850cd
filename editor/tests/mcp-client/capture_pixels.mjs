// Pictures of zerel_viewport_capture for the MCP client tests: the call itself, the PNG decoded to
// RGBA pixels, and the pixel statistics the tests check.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';

// Decodes an 8-bit RGBA PNG (the capture's only layout): its size and pixels.
export function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  let offset = 8, width = 0, height = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([...body.subarray(8, 13)], [8, 6, 0, 0, 0]);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  // Each row's filter taken once and its loop without branches, the first pixel apart and a row of
  // zeros above the first row: captures are large and many.
  const zeros = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const from = y * (stride + 1) + 1, to = y * stride;
    const row = pixels.subarray(to, to + stride), line = raw.subarray(from, from + stride);
    const above = y > 0 ? pixels.subarray(to - stride, to) : zeros;
    if (filter === 0) {
      line.copy(row);
    } else if (filter === 1) {
      for (let x = 0; x < 4; x++) row[x] = line[x];
      for (let x = 4; x < stride; x++) row[x] = (line[x] + row[x - 4]) & 255;
    } else if (filter === 2) {
      for (let x = 0; x < stride; x++) row[x] = (line[x] + above[x]) & 255;
    } else if (filter === 3) {
      for (let x = 0; x < 4; x++) row[x] = (line[x] + (above[x] >> 1)) & 255;
      for (let x = 4; x < stride; x++) row[x] = (line[x] + ((row[x - 4] + above[x]) >> 1)) & 255;
    } else if (filter === 4) {
      for (let x = 0; x < 4; x++) row[x] = (line[x] + above[x]) & 255;
      for (let x = 4; x < stride; x++) {
        const a = row[x - 4], b = above[x], c = above[x - 4];
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - c - c);
        row[x] = (line[x] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
      }
    } else {
      assert.fail(`unknown PNG filter ${filter}`);
    }
  }
  return { width, height, pixels };
}

// The screen Xvfb keeps in `file` (-fbdir) as RGBA: an XWD file, big-endian header words, 32-bit
// blue-first pixels.
export function readXvfbScreen(file) {
  const bytes = fs.readFileSync(file);
  const word = (index) => bytes.readUInt32BE(index * 4);
  const [header, width, height, bits, line, colours] = [word(0), word(4), word(5), word(11), word(12), word(19)];
  assert.equal(bits, 32);
  const start = header + colours * 12;
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const from = start + y * line + x * 4, to = (y * width + x) * 4;
      pixels[to] = bytes[from + 2], pixels[to + 1] = bytes[from + 1], pixels[to + 2] = bytes[from];
      pixels[to + 3] = 255;
    }
  return { width, height, pixels };
}

// An 8-bit RGBA PNG of `pixels`, to keep a picture a test looked at.
export function rgbaPng({ width, height, pixels }) {
  const rows = [];
  for (let y = 0; y < height; y++) rows.push(Buffer.from([0]), pixels.subarray(y * width * 4, (y + 1) * width * 4));
  return pngOf(width, height, Buffer.concat(rows));
}

function pngOf(width, height, filteredRows) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type, 'latin1'), body])) >>> 0, 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(filteredRows)), chunk('IEND', Buffer.alloc(0))]);
}

// A solid 8-bit RGBA PNG, 8x8 unless told.
export function solidPng(rgba, width = 8, height = 8) {
  const row = Buffer.concat([Buffer.from([0]), ...Array(width).fill(Buffer.from(rgba))]);
  return pngOf(width, height, Buffer.concat(Array(height).fill(row)));
}

export function distinctColours({ pixels }) {
  const colours = new Set();
  for (let i = 0; i < pixels.length; i += 4) colours.add(pixels.readUInt32BE(i) >>> 8);
  return colours.size;
}

// The share of pixels that differ from the viewport's empty fill (17, 19, 25).
export function renderedFraction({ pixels }) {
  let rendered = 0;
  for (let i = 0; i < pixels.length; i += 4)
    if (Math.abs(pixels[i] - 17) + Math.abs(pixels[i + 1] - 19) + Math.abs(pixels[i + 2] - 25) > 12) rendered++;
  return rendered / (pixels.length / 4);
}

// The mean absolute difference of two same-sized pictures, per channel (0..255).
export function meanDifference(a, b) {
  assert.deepEqual([a.width, a.height], [b.width, b.height]);
  let sum = 0;
  for (let i = 0; i < a.pixels.length; i += 4)
    for (let c = 0; c < 3; c++) sum += Math.abs(a.pixels[i + c] - b.pixels[i + c]);
  return sum / (a.pixels.length / 4) / 3;
}

// Pixels inside [x0, y0, x1, y1] whose colour differs between two same-sized pictures by more than 24
// (the sum over the three channels).
export function changedPixels(a, b, [x0, y0, x1, y1]) {
  let count = 0;
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++) {
      const i = (y * a.width + x) * 4;
      if (Math.abs(a.pixels[i] - b.pixels[i]) + Math.abs(a.pixels[i + 1] - b.pixels[i + 1]) +
          Math.abs(a.pixels[i + 2] - b.pixels[i + 2]) > 24) count++;
    }
  return count;
}

export async function capture(client, args) {
  const result = await client.callTool({ name: 'zerel_viewport_capture', arguments: args });
  return decodedCapture(result);
}

// The same, or null when the request's deadline passed before the editor answered (a loaded machine
// still drawing its first frames): loops waiting for a picture ask again.
export async function captureUnlessTimedOut(client, args) {
  const result = await client.callTool({ name: 'zerel_viewport_capture', arguments: args });
  if (result.isError && JSON.stringify(result.content).includes('Editor request timed out')) return null;
  return decodedCapture(result);
}

function decodedCapture(result) {
  assert.equal(result.isError, false, JSON.stringify(result).slice(0, 400));
  const image = result.content.find((item) => item.type === 'image');
  assert.equal(image.mimeType, 'image/png');
  const png = Buffer.from(image.data, 'base64');
  const decoded = decodePng(png);
  assert.deepEqual([decoded.width, decoded.height], [result.structuredContent.width, result.structuredContent.height]);
  return { png, decoded, answer: result.structuredContent };
}

// Pixels of the window capture within `tolerance` of `rgb`, right of and below `from`: their count and
// bounding box.
export function findColour({ width, height, pixels }, rgb, tolerance, from = [0, 0]) {
  let count = 0, minX = width, minY = height, maxX = -1, maxY = -1;
  for (let y = from[1]; y < height; y++)
    for (let x = from[0]; x < width; x++) {
      const i = (y * width + x) * 4;
      if (rgb.every((value, c) => Math.abs(pixels[i + c] - value) <= tolerance)) {
        count++;
        minX = Math.min(minX, x); maxX = Math.max(maxX, x);
        minY = Math.min(minY, y); maxY = Math.max(maxY, y);
      }
    }
  return { count, minX, minY, maxX, maxY };
}

