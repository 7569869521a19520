// File > Save: the stage replaces a file that is no scene file only once the user confirmed it.
import { api, ApiError } from './api.js';
import { ask } from './dialogs.js';

// Resolves to the saved scene, or null when the user kept the file; other failures throw.
export async function saveScene(path) {
  try {
    return await api.save(path);
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 409 || !e.body?.confirm) throw e;
    if (!(await ask('Save Scene', e.message, 'Replace'))) return null;
    return api.save(path, true);
  }
}
