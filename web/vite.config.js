import { defineConfig } from 'vite';

// The stage serves dist/ itself; the dev server proxies the API to a running `stage serve`
// (STAGE_URL, the URL it printed) so the front end can be worked on with hot reload.
const stage = process.env.STAGE_URL ? new URL(process.env.STAGE_URL) : null;

export default defineConfig({
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2000,
  },
  server: stage
    ? {
        proxy: {
          '/api': {
            target: stage.origin,
            changeOrigin: true,
            headers: { 'X-Sarkel-Token': stage.searchParams.get('token') ?? '' },
          },
        },
      }
    : {},
});
