// Replaced as the play-root services land.
