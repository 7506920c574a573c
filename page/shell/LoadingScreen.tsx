import { Spinner } from '../editor/media/Spinner';

export interface LoadingScreenProps {
  text: string;
}

export function LoadingScreen({ text }: LoadingScreenProps) {
  return (
    <div className="loading-screen" role="status">
      <Spinner className="loading-screen__spinner" />
      <p className="loading-screen__text">{text}</p>
    </div>
  );
}
