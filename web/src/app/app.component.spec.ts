import { TestBed } from '@angular/core/testing';

import { AppComponent } from './app.component';
import { AppModule } from './app.module';
import { UpdateService } from './update.service';

describe('AppComponent', () => {
  it('holds only the router outlet and checks for an update once', () => {
    const check = vi.fn(() => Promise.resolve());
    TestBed.configureTestingModule({
      imports: [AppModule],
      providers: [{ provide: UpdateService, useValue: { check } }],
    });
    const fixture = TestBed.createComponent(AppComponent);
    fixture.detectChanges();
    fixture.detectChanges();
    expect(check).toHaveBeenCalledTimes(1);
    const root = fixture.nativeElement as HTMLElement;
    expect([...root.children].map((c) => c.tagName.toLowerCase())).toEqual(['router-outlet']);
  });
});
