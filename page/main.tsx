import { createRoot } from 'react-dom/client';
import { AppRoot } from './shell/AppRoot';
import './theme/theme.css';

const container = document.getElementById('root');
if (!container) throw new Error('The page has no element with the id "root"');
createRoot(container).render(<AppRoot />);
