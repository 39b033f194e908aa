import { Component } from '@angular/core';
import { HarnessLoader } from '@angular/cdk/testing';
import { TestbedHarnessEnvironment } from '@angular/cdk/testing/testbed';
import { TestBed } from '@angular/core/testing';
import { MatSnackBarModule } from '@angular/material/snack-bar';
import { MatSnackBarHarness } from '@angular/material/snack-bar/testing';
import { NoopAnimationsModule } from '@angular/platform-browser/animations';

import availableUpdate from '../testing/bridge/check-update-available.json';
import { FakeBridge } from '../testing/fake-bridge';
import { QUORVANE_BRIDGE } from './bridge';
import { errorText, UpdateService } from './update.service';

describe('UpdateService', () => {
  let bridge: FakeBridge;
  let service: UpdateService;
  let loader: HarnessLoader;

  beforeEach(() => {
    bridge = new FakeBridge();
    bridge.answers['app_version'] = () => Promise.resolve('1.0.0');
    TestBed.configureTestingModule({
      imports: [MatSnackBarModule, NoopAnimationsModule],
      providers: [{ provide: QUORVANE_BRIDGE, useValue: bridge }],
    });
    service = TestBed.inject(UpdateService);
    // The snack bar lives in the overlay, outside any component.
    loader = TestbedHarnessEnvironment.documentRootLoader(TestBed.createComponent(Empty));
  });

  afterEach(() => {
    service._snackBar.dismiss();
    vi.restoreAllMocks();
  });

  const snackBars = () => loader.getAllHarnesses(MatSnackBarHarness);

  function publish(version = '1.1.0', body = 'Faster uploads'): void {
    bridge.answers['check_update'] = () =>
      Promise.resolve({ available: true, version, body, date: '2024-06-01T00:00:00Z' });
  }

  it('shows nothing when no update is published', async () => {
    bridge.answers['check_update'] = () => Promise.resolve({ available: false });
    await service.check();
    expect(await snackBars()).toHaveLength(0);
    expect(bridge.calls).toEqual(['check_update', 'app_version']);
  });

  it("offers the update the back end's bridge answers for a published manifest", async () => {
    // The same file the back end's bridge test compares its real answer with.
    bridge.answers['check_update'] = () => Promise.resolve(structuredClone(availableUpdate));
    bridge.answers['install_update'] = () => Promise.resolve(null);
    bridge.answers['relaunch'] = () => new Promise(() => undefined);
    await service.check();
    const [prompt] = await snackBars();
    expect(await prompt.getMessage()).toBe(
      'Update available (1.0.0 -> 1.1.0): Faster uploads and a wider table',
    );
  });

  it.each([
    ['the check fails', 'check_update'],
    ['the version cannot be read', 'app_version'],
  ])('shows nothing and logs to the console when %s', async (_label, failing) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    publish();
    bridge.answers[failing] = () => Promise.reject('network down');
    await service.check();
    expect(await snackBars()).toHaveLength(0);
    expect(error).toHaveBeenCalledWith(expect.any(String), 'network down');
    expect(bridge.calls).not.toContain('install_update');
  });

  it('offers a published update and installs nothing until it is dismissed', async () => {
    publish('1.2.0', 'Better <b>table</b>');
    bridge.answers['install_update'] = () => Promise.resolve(null);
    bridge.answers['relaunch'] = () => new Promise(() => undefined);
    await service.check();
    const [prompt] = await snackBars();
    expect(await prompt.getMessage()).toBe('Update available (1.0.0 -> 1.2.0): Better <b>table</b>');
    expect(await prompt.getActionDescription()).toBe('Update');
    expect(bridge.calls).toEqual(['check_update', 'app_version']);

    await prompt.dismissWithAction();
    await vi.waitFor(() => expect(bridge.calls).toContain('relaunch'));
    expect(bridge.calls).toEqual(['check_update', 'app_version', 'install_update', 'relaunch']);
    expect(await snackBars()).toHaveLength(0);
  });

  const failures: [label: string, step: string, error: unknown, message: string][] = [
    ['the installation fails', 'install_update', 'signature mismatch', 'Update failed: signature mismatch'],
    ['the relaunch fails', 'relaunch', 'cannot restart', 'Update failed: cannot restart'],
    ['the failure carries no error', 'install_update', undefined, 'Update failed: unknown error'],
  ];
  it.each(failures)('reports when %s', async (_label, step, error, message) => {
    publish();
    bridge.answers['install_update'] = () => Promise.resolve(null);
    bridge.answers['relaunch'] = () => Promise.resolve(null);
    bridge.answers[step] = () => Promise.reject(error);
    await service.check();
    await (await loader.getHarness(MatSnackBarHarness)).dismissWithAction();
    await vi.waitFor(async () => {
      const [failed] = await snackBars();
      expect(await failed.getMessage()).toBe(message);
      expect(await failed.getActionDescription()).toBe('Dismiss');
    });
    if (step === 'install_update') {
      expect(bridge.calls).not.toContain('relaunch');
    }
    // Dismissing the failure does nothing more.
    const before = bridge.calls.length;
    await (await loader.getHarness(MatSnackBarHarness)).dismissWithAction();
    expect(bridge.calls).toHaveLength(before);
  });

  it.each([
    ['a plain string', 'boom', 'boom'],
    ['an Error', new Error('bad package'), 'bad package'],
    ['null', null, 'unknown error'],
    ['an empty string', '', 'unknown error'],
  ])('the error text of %s', (_label, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

@Component({ selector: 'app-empty', template: '' })
class Empty {}
