import { describe, expect, it } from 'vitest';
import { edition, editionLabels, features, featuresFor, isEdition } from './edition';

describe('edition', () => {
  it.each([
    ['sprout', 'Sprout', { reversedVideo: false, timeTriggers: false, sendBytes: false }],
    ['bloom', 'Bloom', { reversedVideo: false, timeTriggers: true, sendBytes: true }],
    ['canopy', 'Canopy', { reversedVideo: true, timeTriggers: true, sendBytes: true }],
  ] as const)('%s is labelled %s and switches %o', (key, label, switches) => {
    expect(editionLabels[key]).toBe(label);
    expect(featuresFor(key)).toStrictEqual(switches);
  });

  it('takes the build setting, bloom unless the build names another', () => {
    expect(edition).toBe(process.env.NARVI_EDITION ?? 'bloom');
    expect(features).toStrictEqual(featuresFor(edition));
  });

  it.each(['Bloom', 'forest', '', 'toString'])('does not take %j for an edition', (key) => {
    expect(isEdition(key)).toBe(false);
  });
});
