// The stage's routes for the editing tools (stage/serve/tools_api.cpp).
import { getJson, postJson } from './api.js';

export const toolsApi = {
  transform: (op, phase, nodes) => postJson('/api/transform', { op, phase, nodes }),
  autoKey: (on) => postJson('/api/autokey', { on }),
  deleteKeys: (nodes) => postJson('/api/keys/delete', { nodes }),
  deleteNodes: (nodes) => postJson('/api/delete', { nodes }),
  history: (move) => postJson('/api/history', move),
  range: (start, end) => postJson('/api/range', { start, end }),
  cylinder: (id, params) => postJson(`/api/cylinder/${id}`, params),
  view: (viewport, view) => postJson(`/api/cameras/${viewport}/view`, { view }),
  folder: (path) => getJson(`/api/folder${path ? `?path=${encodeURIComponent(path)}` : ''}`),
};
