import { createRoot } from 'react-dom/client';
import * as client from './bridge/client';
import { AppRoot } from './shell/AppRoot';
import './theme/theme.css';

// End-to-end tests drive the real command client; it is reachable only while WebDriver controls
// the page, which the app allows only when a test asked for it.
if (navigator.webdriver) Object.assign(window, { narviClient: client });

const container = document.getElementById('root');
if (!container) throw new Error('The page has no element with the id "root"');
createRoot(container).render(<AppRoot />);
