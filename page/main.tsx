import { bridgeCall } from './shell/bridge';

// First light: proves the page is served, can set the title and can call a backend command.
async function start(): Promise<void> {
  await bridgeCall('host', 'window_set_title', JSON.stringify({ title: 'Narvi Author — Bloom' }));
  const reply = await bridgeCall('command', 'get_recent_play_roots', '{}');
  const root = document.getElementById('root');
  if (root) root.textContent = `Recent play-roots: ${reply.json}`;
}

void start();
