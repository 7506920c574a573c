/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The build output is embedded into the executable, so it must be one module, one
// stylesheet and the icons: no code splitting, no inlined assets beyond the icons.
export default defineConfig({
  root: import.meta.dirname,
  plugins: [react()],
  define: {
    __NARVI_EDITION__: JSON.stringify(process.env.NARVI_EDITION ?? 'bloom'),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    // Theme colours stay as written (#ffffff, not #fff): they are read back by their exact text.
    cssMinify: false,
    rollupOptions: { output: { codeSplitting: false } },
    // One module read from memory: its size warns of no slow download here.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    root: import.meta.dirname,
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['dist/**', 'node_modules/**'],
    globals: false,
    setupFiles: ['./testing/setup.ts'],
  },
});
