// The stage's API. The session token travels as a cookie the first page load set, so every
// call here is a plain same-origin request.
//
// Every request that changes the stage (every POST) waits for the one before it to be answered:
// the stage takes them in the order the user made them, and their answers come back in that
// order too. Answers carry the stage's revision, so a reader can tell an older state from a newer.

export class ApiError extends Error {
  constructor(status, message, body = null) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

async function answer(res) {
  if (res.ok) return res;
  let message = `${res.status} ${res.statusText}`;
  let body = null;
  try {
    body = await res.json();
    if (body.error) message = body.error;
  } catch {
    // not JSON: keep the status line
  }
  throw new ApiError(res.status, message, body);
}

export async function getJson(path) {
  const res = await answer(await fetch(path, { credentials: 'same-origin' }));
  return res.json();
}

let last = Promise.resolve();

// Runs send once every change asked for before it has been answered.
function inTurn(send) {
  const mine = last.then(send, send);
  last = mine.catch(() => {});
  return mine;
}

export function postJson(path, body = {}) {
  return inTurn(async () => {
    const res = await answer(
      await fetch(path, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      }),
    );
    return res.json();
  });
}

// Resolves once every change asked for so far has been answered.
export function settled() {
  return last;
}

async function getBinary(path) {
  const res = await answer(await fetch(path, { credentials: 'same-origin' }));
  return res.arrayBuffer();
}

export const api = {
  scene: () => getJson('/api/scene'),
  setFrame: (frame) => postJson('/api/time', { frame }),
  positions: async (id) => new Float32Array(await getBinary(`/api/mesh/${id}/positions`)),
  faces: async (id) => new Uint32Array(await getBinary(`/api/mesh/${id}/faces`)),
  cameras: () => getJson('/api/cameras'),
  camera: (id, op) => postJson(`/api/cameras/${id}`, op),
  mouse: (viewport, events) => postJson(`/api/viewport/${viewport}/mouse`, { events }),
  mode: (mode) => postJson('/api/mode', { mode }),
  select: (nodes) => postJson('/api/select', { nodes }),
  undo: () => postJson('/api/undo'),
  redo: () => postJson('/api/redo'),
  open: (path) => postJson('/api/file/open', { path }),
  save: (path, confirm = false) => postJson('/api/file/save', { ...(path ? { path } : {}), ...(confirm ? { confirm } : {}) }),
  classes: () => getJson('/api/classes'),
  create: (cls, category) => postJson('/api/create', { class: cls, category }),
  cancelCreate: () => postJson('/api/create/cancel'),
  bind: (node, spaceWarp) => postJson('/api/bind', { node, spaceWarp }),
  screen: () => getJson('/api/screen'),
  input: (events) => postJson('/api/input', { events }),
  layout: (layout) => postJson('/api/layout', layout),
  modify: (node) => postJson('/api/modify', { node }),
};
