import { TestBed } from '@angular/core/testing';
import { NoopAnimationsModule } from '@angular/platform-browser/animations';

import { FakeBridge, gamePayload } from '../../testing/fake-bridge';
import { QUORVANE_BRIDGE } from '../bridge';
import { MatchListComponent } from './match-list.component';
import { MatchListModule } from './match-list.module';

describe('MatchListComponent', () => {
  it('shows every new game from the bridge as a row of its table', async () => {
    const bridge = new FakeBridge();
    TestBed.configureTestingModule({
      imports: [MatchListModule, NoopAnimationsModule],
      providers: [{ provide: QUORVANE_BRIDGE, useValue: bridge }],
    });
    const fixture = TestBed.createComponent(MatchListComponent);
    fixture.detectChanges();
    const root = fixture.nativeElement as HTMLElement;
    const ids = () => [...root.querySelectorAll('tr.element-row td:first-child')].map((td) => td.textContent?.trim());
    expect(root.querySelector('table')).not.toBeNull();
    expect(ids()).toEqual([]);

    bridge.emit('new-game', gamePayload({ id: 7 }));
    bridge.emit('new-game', gamePayload({ id: 7 }));
    bridge.emit('new-game', gamePayload({ id: 8 }));
    await vi.waitFor(() => expect(ids()).toEqual(['7', '8']));
  });
});
