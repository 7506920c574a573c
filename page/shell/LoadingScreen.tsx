export interface LoadingScreenProps {
  text: string;
}

export function LoadingScreen({ text }: LoadingScreenProps) {
  return (
    <div className="loading-screen" role="status">
      <div className="loading-screen__spinner" aria-hidden="true" />
      <p className="loading-screen__text">{text}</p>
    </div>
  );
}
