// The window layer's drawing on a 2D canvas: display lists (each op in the client pixels of
// its window, clipped as recorded) and cursors (a module's cursor picture as a CSS cursor with
// its hot spot).

const PEN_DASH = { 1: [6, 3], 2: [1, 2], 3: [6, 2, 1, 2], 4: [6, 2, 1, 2, 1, 2] };
const PS_NULL = 5;
const R2_NOT = 6;
const R2_XORPEN = 7;
const R2_NOTXORPEN = 10;
const BLACKNESS = 0x00000042;
const WHITENESS = 0x00ff0062;
const DSTINVERT = 0x00550009;
const PATINVERT = 0x005a0049;
const PATCOPY = 0x00f00021;

const sameRect = (a, b) => a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;

// A focus rectangle drawn again right after itself erases itself: both go, so a rubber band
// that followed the mouse for a while costs one rectangle, not two per move.
function cancelRepeats(ops) {
  const out = [];
  for (const op of ops) {
    const last = out[out.length - 1];
    if (op.op === 'focusRect' && last?.op === 'focusRect' && sameRect(op.rect, last.rect) && sameRect(op.clip, last.clip)) out.pop();
    else out.push(op);
  }
  return out;
}

// Draws ops in order. Inverting ops (focus rectangles, R2_NOT and XOR pens, DSTINVERT and
// PATINVERT) invert what lies below, so drawing one twice erases it. With overCanvas they
// invert what this canvas holds already; without, the canvas lies over something else (the
// viewport's scene) and must be shown with mix-blend-mode: difference: inverting ops then draw
// white with XOR into it, and the blend inverts what lies beneath wherever it is white.
export function drawDisplayList(g, ops, { overCanvas = true } = {}) {
  const invertMode = overCanvas ? 'difference' : 'xor';
  for (const op of cancelRepeats(ops)) {
    g.save();
    g.beginPath();
    g.rect(op.clip.x, op.clip.y, op.clip.w, op.clip.h);
    g.clip();
    if (op.op === 'line' || op.op === 'polyline') {
      if (op.pen.style !== PS_NULL) {
        const invert = op.rop2 === R2_NOT || op.rop2 === R2_XORPEN || op.rop2 === R2_NOTXORPEN;
        g.globalCompositeOperation = invert ? invertMode : 'source-over';
        g.strokeStyle = invert ? '#ffffff' : op.pen.color;
        g.lineWidth = Math.max(1, op.pen.width);
        g.setLineDash(op.pen.dash ?? PEN_DASH[op.pen.style] ?? []);
        g.beginPath();
        op.points.forEach(([x, y], i) => (i ? g.lineTo(x + 0.5, y + 0.5) : g.moveTo(x + 0.5, y + 0.5)));
        g.stroke();
      }
    } else if (op.op === 'focusRect') {
      g.globalCompositeOperation = invertMode;
      g.strokeStyle = '#ffffff';
      g.lineWidth = 1;
      // Every other pixel of the outline, as the platform draws it; one path, so no pixel is
      // inverted twice where the sides meet.
      g.setLineDash([1, 1]);
      g.strokeRect(op.rect.x + 0.5, op.rect.y + 0.5, Math.max(0, op.rect.w - 1), Math.max(0, op.rect.h - 1));
    } else {
      const rop = op.rop ?? PATCOPY;
      const invert = rop === DSTINVERT || rop === PATINVERT;
      const fixed = rop === BLACKNESS || rop === WHITENESS || rop === DSTINVERT;
      if (invert) g.globalCompositeOperation = invertMode;
      g.fillStyle = rop === BLACKNESS ? '#000000' : rop === WHITENESS || rop === DSTINVERT ? '#ffffff' : op.brush;
      if (fixed || !op.brushNull) g.fillRect(op.rect.x, op.rect.y, op.rect.w, op.rect.h);
    }
    g.restore();
  }
}

const SYSTEM_CURSORS = {
  32512: 'default',
  32513: 'text',
  32514: 'wait',
  32515: 'crosshair',
  32516: 'n-resize',
  32642: 'nwse-resize',
  32643: 'nesw-resize',
  32644: 'ew-resize',
  32645: 'ns-resize',
  32646: 'move',
  32648: 'not-allowed',
  32649: 'pointer',
};

const cursorCache = new Map(); // handle -> CSS

// The CSS cursor for the layer's cursor: a system one by its CSS name, a module's as a PNG data
// URL with its hot spot.
export function cursorCss(c) {
  if (!c || !c.handle) return 'none';
  if (c.systemId) return SYSTEM_CURSORS[c.systemId] ?? 'default';
  const cached = cursorCache.get(c.handle);
  if (cached) return cached;
  const canvas = document.createElement('canvas');
  canvas.width = c.width;
  canvas.height = c.height;
  const g = canvas.getContext('2d');
  const img = g.createImageData(c.width, c.height);
  for (let i = 0; i < c.width * c.height; i++) {
    const p = c.pixels[i];
    // Black, white, or the screen inverted, which CSS cursors cannot do: drawn black.
    const v = p === 2 ? 255 : 0;
    img.data.set(p === 0 ? [0, 0, 0, 0] : [v, v, v, 255], i * 4);
  }
  g.putImageData(img, 0, 0);
  const css = `url(${canvas.toDataURL()}) ${c.hotX} ${c.hotY}, default`;
  cursorCache.set(c.handle, css);
  return css;
}
